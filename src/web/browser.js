// The calls the module makes of its page (runtime/process/browser_web.h and
// web/answers.h), linked into the module by emcc --js-library. Each goes to
// what the page gave the instance when it made it: `files` (a PageFiles of
// files.js), `writeStream`, `answer` and `shellProgram`.
mergeInto(LibraryManager.library, {
  // A zero-terminated path as the page's files name it: one character per
  // byte, so that no byte is lost.
  $pathKey: function (pointer) {
    let key = '';
    for (let at = pointer; HEAPU8[at] !== 0; ++at) key += String.fromCharCode(HEAPU8[at]);
    return key;
  },

  vxpack_browser_open__deps: ['$pathKey'],
  vxpack_browser_open: function (path) {
    return Module.files.open(pathKey(path));
  },
  vxpack_browser_create__deps: ['$pathKey'],
  vxpack_browser_create: function (path) {
    return Module.files.create(pathKey(path));
  },
  vxpack_browser_exists__deps: ['$pathKey'],
  vxpack_browser_exists: function (path) {
    return Module.files.has(pathKey(path)) ? 1 : 0;
  },
  vxpack_browser_open_standard_input: function () {
    return Module.files.openEmpty();
  },
  vxpack_browser_read: function (handle, into, length) {
    return Module.files.read(handle, HEAPU8.subarray(into, into + length));
  },
  vxpack_browser_write: function (handle, from, length) {
    return Module.files.write(handle, HEAPU8.subarray(from, from + length));
  },
  vxpack_browser_seek: function (handle, offset) {
    return Module.files.seek(handle, offset);
  },
  vxpack_browser_truncate: function (handle, length) {
    return Module.files.truncate(handle, length);
  },
  vxpack_browser_size: function (handle) {
    return Module.files.size(handle);
  },
  vxpack_browser_close: function (handle) {
    return Module.files.close(handle);
  },
  vxpack_browser_rename__deps: ['$pathKey'],
  vxpack_browser_rename: function (from, to, replace) {
    return Module.files.rename(pathKey(from), pathKey(to), replace !== 0);
  },
  vxpack_browser_remove__deps: ['$pathKey'],
  vxpack_browser_remove: function (path) {
    Module.files.remove(pathKey(path));
  },
  vxpack_browser_write_stream: function (stream, text, length) {
    Module.writeStream(stream, HEAPU8.slice(text, text + length));
  },

  vxpack_browser_answer: function (text, length) {
    Module.answer(HEAPU8.slice(text, text + length));
  },
  vxpack_browser_shell_program__deps: ['$pathKey'],
  vxpack_browser_shell_program: function (name, nameLength, keywords, keywordsLength, objectPath) {
    Module.shellProgram({
      name: HEAPU8.slice(name, name + nameLength),
      keywords: HEAPU8.slice(keywords, keywords + keywordsLength),
      objectFile: pathKey(objectPath),
    });
  },
});
