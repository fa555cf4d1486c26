// The page's files: what the browser gives the programs in place of a disk.
// Each file is a name and its bytes, held in memory; names are strings of
// one character per byte (keyOf). There are no directories. A PageFiles is
// given to one instance of the module for one run; the page puts the file
// the user chose in it before, and takes the files the run wrote after.
'use strict';

// Answers of the calls, as runtime/process/browser_web.h names them.
const kNoSuchFile = -1;
const kFileExists = -2;
const kBadHandle = -3;

class PageFiles {
  constructor() {
    this.files = new Map(); // name -> {bytes: Uint8Array, length}
    this.handles = new Map(); // handle -> {file, position}
    this.nextHandle = 1;
    this.written = new Set(); // names a run's rename made
  }

  // Puts a file with these bytes at `name`, as a user saves it.
  put(name, bytes) {
    this.files.set(name, {bytes: new Uint8Array(bytes), length: bytes.length});
  }

  // The bytes of the file at `name`, or undefined.
  get(name) {
    const file = this.files.get(name);
    return file && file.bytes.slice(0, file.length);
  }

  has(name) {
    return this.files.has(name);
  }

  open(name) {
    const file = this.files.get(name);
    return file ? this.handleFor(file) : kNoSuchFile;
  }

  // An empty file of no name: standard input, which a page does not give.
  openEmpty() {
    return this.handleFor({bytes: new Uint8Array(0), length: 0});
  }

  create(name) {
    if (this.files.has(name)) return kFileExists;
    const file = {bytes: new Uint8Array(0), length: 0};
    this.files.set(name, file);
    return this.handleFor(file);
  }

  read(handle, into) {
    const open = this.handles.get(handle);
    if (!open) return kBadHandle;
    const count = Math.max(0, Math.min(into.length, open.file.length - open.position));
    into.set(open.file.bytes.subarray(open.position, open.position + count));
    open.position += count;
    return count;
  }

  write(handle, from) {
    const open = this.handles.get(handle);
    if (!open) return kBadHandle;
    const end = open.position + from.length;
    this.reserve(open.file, end);
    // A gap left by a seek beyond the end reads as zeros.
    open.file.bytes.fill(0, open.file.length, open.position);
    open.file.bytes.set(from, open.position);
    open.file.length = Math.max(open.file.length, end);
    open.position = end;
    return from.length;
  }

  seek(handle, offset) {
    const open = this.handles.get(handle);
    if (!open) return kBadHandle;
    open.position = offset;
    return 0;
  }

  truncate(handle, length) {
    const open = this.handles.get(handle);
    if (!open) return kBadHandle;
    this.reserve(open.file, length);
    open.file.bytes.fill(0, open.file.length, length);
    open.file.length = length;
    return 0;
  }

  size(handle) {
    const open = this.handles.get(handle);
    return open ? open.file.length : kBadHandle;
  }

  close(handle) {
    return this.handles.delete(handle) ? 0 : kBadHandle;
  }

  rename(from, to, replace) {
    const file = this.files.get(from);
    if (!file) return kNoSuchFile;
    if (this.files.has(to) && !replace) return kFileExists;
    this.files.delete(from);
    this.files.set(to, file);
    this.written.add(to);
    return 0;
  }

  remove(name) {
    this.files.delete(name);
    this.written.delete(name);
  }

  handleFor(file) {
    const handle = this.nextHandle++;
    this.handles.set(handle, {file, position: 0});
    return handle;
  }

  // Room for `length` bytes, grown by doubling.
  reserve(file, length) {
    if (length <= file.bytes.length) return;
    const bytes = new Uint8Array(Math.max(length, 2 * file.bytes.length, 4096));
    bytes.set(file.bytes.subarray(0, file.length));
    file.bytes = bytes;
  }
}

// A name as the page's files hold it, from text (UTF-8, as a command line
// gives its words), and back for showing.
function keyOf(text) {
  return String.fromCharCode(...new TextEncoder().encode(text));
}

function bytesOfKey(key) {
  return Uint8Array.from(key, (character) => character.charCodeAt(0));
}
