// The page's side of the browser target, linked into hwtest.js (em++
// --js-library). The page (index.html) supplies Module.hwtestStart,
// hwtestPass and hwtestOff.
mergeInto(LibraryManager.library, {
  // The frame as an image over the program's own memory, which never grows,
  // so the page copies it without a conversion.
  web_start: function (frame, width, height) {
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, frame, width * height * 4);
    Module.hwtestStart(new ImageData(pixels, width, height));
  },
  // The end of a pass: the program sleeps until the page calls resume.
  web_pass: function (changed) {
    return Asyncify.handleSleep(function (resume) {
      Module.hwtestPass(changed, resume);
    });
  },
  web_off: function () {
    Module.hwtestOff();
  },
});
