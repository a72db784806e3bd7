// The host of the memory platform (host.h) in the browser: each call is
// handed to the run's host object, Module.bootlayHost (made by
// web/bootlay.js), with the bytes as views of the module's memory. The
// WASI calls of stdio are taken over too, so that standard output and
// error reach the host as bytes, neither is a terminal, and closing a
// descriptor closes the host's.
mergeInto(LibraryManager.library, {
  bootlay_host_open: function (name) { return Module['bootlayHost'].open(UTF8ToString(name)); },
  bootlay_host_create: function (name) { return Module['bootlayHost'].create(UTF8ToString(name)); },
  bootlay_host_identity: function (name) { return Module['bootlayHost'].identity(UTF8ToString(name)); },
  bootlay_host_size: function (fd) { return Module['bootlayHost'].size(fd); },
  bootlay_host_read: function (fd, dst, n, offset) {
    return Module['bootlayHost'].read(fd, HEAPU8.subarray(dst, dst + n), offset);
  },
  bootlay_host_write: function (fd, src, n, offset) {
    return Module['bootlayHost'].write(fd, HEAPU8.subarray(src, src + n), offset);
  },
  bootlay_host_seek: function (fd, to) { return Module['bootlayHost'].seek(fd, to); },
  bootlay_host_commit: function (fd) { return Module['bootlayHost'].commit(fd); },
  bootlay_host_discard: function (fd) { Module['bootlayHost'].discard(fd); },

  fd_write__sig: 'iiiii',
  fd_write: function (fd, iov, iovcnt, pnum) {
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var p = HEAPU32[(iov + i * 8) >> 2], len = HEAPU32[(iov + i * 8 + 4) >> 2];
      var w = Module['bootlayHost'].write(fd, HEAPU8.subarray(p, p + len), -1);
      if (w < 0) return 29;  // EIO: the stream took nothing more
      written += w;
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },
  fd_close__sig: 'ii',
  fd_close: function (fd) { Module['bootlayHost'].discard(fd); return 0; },
  // Every descriptor is of an unknown kind: none is a terminal.
  fd_fdstat_get__sig: 'iii',
  fd_fdstat_get: function (fd, pbuf) { HEAPU8.fill(0, pbuf, pbuf + 24); return 0; },
  fd_seek__sig: 'iiiiii',
  fd_seek: function (fd, low, high, whence, newOffset) { return 70; },  // ESPIPE
  // No name or stream has a file's status: standard output and error are
  // never told to be one file.
  __syscall_fstat64: function (fd, buf) { return -8; },  // EBADF
  __syscall_stat64: function (path, buf) { return -44; },  // ENOENT
  __syscall_fstatat64: function (dirfd, path, buf, flags) { return -44; },
});
