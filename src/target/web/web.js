// The worker's side of the browser target, linked into hwtest.js (em++
// --js-library); worker.js (--pre-js) holds the page's shared memory.
mergeInto(LibraryManager.library, {
  web_start: function (frame, width, height) {
    vextuWorker.start(frame, width * height * 4);
  },
  web_pass: function (changed, waitMs) {
    vextuWorker.pass(changed, waitMs);
  },
  web_script_clock: function () {
    return vextuWorker.scriptClock ? 1 : 0;
  },
  web_seen: function (call) {
    vextuWorker.seen(call);
  },
  web_show: function () {
    vextuWorker.show();
  },
  web_off: function () {
    vextuWorker.off();
  },
  web_flash_changed: function (address, length) {
    vextuWorker.flash(address, length);
  },
  web_serial_sent: function (data, length) {
    vextuWorker.serial(data, length);
  },
  web_tone: function (hz, volume) {
    vextuWorker.tone(hz, volume);
  },
});
