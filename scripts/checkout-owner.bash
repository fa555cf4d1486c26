# The checkout stays its owner's, whoever runs the set-up scripts: sourced
# by them from the checkout's root. Root installs the packages, then
#   become_checkout_owner SCRIPT ARGUMENTS...
# runs the script again as the checkout's owner, for everything it makes
# in the checkout (and in the owner's home), after giving back to the owner
# whatever root made in the checkout before. For root in a checkout of its
# own (as CI runs), and for the owner, it returns at once.

checkout_owner_uid=$(stat -c %u .)

# Gives every file and directory of the checkout that is root's to `owner`
# (UID:GID), links themselves and not what they point to, on this file
# system only.
give_back_checkout() {
  find . -xdev -uid 0 -exec chown -h "$1" {} +
}

become_checkout_owner() {
  [ "$(id -u)" -eq 0 ] && [ "$checkout_owner_uid" -ne 0 ] || return 0
  local entry user gid home shell
  if ! entry=$(getent passwd "$checkout_owner_uid"); then
    # An owner without an account here (a checkout mounted from elsewhere)
    # has no home to run in: run on as root, and give the checkout back at
    # the end, however the script ends.
    local gid_of_checkout
    gid_of_checkout=$(stat -c %g .)
    give_back_checkout "$checkout_owner_uid:$gid_of_checkout"
    # shellcheck disable=SC2064
    trap "give_back_checkout $checkout_owner_uid:$gid_of_checkout" EXIT
    return 0
  fi
  IFS=: read -r user _ _ gid _ home shell <<<"$entry"
  give_back_checkout "$checkout_owner_uid:$gid"
  echo "$1: going on as $user, the checkout's owner" >&2
  exec setpriv --reuid="$checkout_owner_uid" --regid="$gid" --init-groups \
    env HOME="$home" USER="$user" LOGNAME="$user" SHELL="${shell:-/bin/sh}" "$@"
}
