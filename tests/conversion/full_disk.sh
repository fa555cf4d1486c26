#!/bin/sh
# Runs vxpack on a small tmpfs of its own that is full but for FREE bytes,
# or, with FREE "no-inode", one whose inodes are all taken, so that no file
# can be made there at all. Meant to run in a private mount namespace (under
# unshare --mount), so the mount is seen by nobody else and goes away with
# it. The files of STAGE are put on the tmpfs first; afterwards everything
# on it is copied to OUT, the filler too (the files that took the inodes are
# removed first), for the test to look at.
#
# Usage: full_disk.sh MOUNT_POINT STAGE OUT FREE VXPACK ARGUMENT...
# Ends with vxpack's exit status, or 120 when the tmpfs cannot be set up.
set -u
mount_point=$1 stage=$2 out=$3 free=$4 vxpack=$5
shift 5

mount -t tmpfs -o size=256k,nr_inodes=64,mode=0777 tmpfs "$mount_point" || exit 120
cp -Rp "$stage/." "$mount_point/" || exit 120
if [ "$free" = no-inode ]; then
  mkdir "$mount_point/inodes" || exit 120
  taken=0
  while (: >"$mount_point/inodes/$taken") 2>/dev/null; do taken=$((taken + 1)); done
else
  # Fills it to the last page; cat stops at "no space left".
  cat /dev/zero >"$mount_point/filler" 2>/dev/null
  truncate -s "-$free" "$mount_point/filler" || exit 120
fi

cd "$mount_point" || exit 120
"$vxpack" "$@"
status=$?
cd / && rm -rf "$mount_point/inodes" && cp -Rp "$mount_point/." "$out/" || exit 120
exit "$status"
