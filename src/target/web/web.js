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
  web_record_line: function (text, length) {
    vextuWorker.recordLine(text, length);
  },
  web_record_picture: function (frame, file) {
    vextuWorker.recordPicture(frame, file);
  },
  web_record_end: function () {
    vextuWorker.recordEnd();
  },
  web_play_wrong: function (line, why) {
    vextuWorker.playWrong(line, why);
  },
  web_play_at: function (line) {
    vextuWorker.playAt(line);
  },
  web_play_failed: function (line, what) {
    vextuWorker.playFailed(line, what);
  },
  web_play_ended: function () {
    vextuWorker.playEnded();
  },
  web_play_unchecked: function (line, what) {
    vextuWorker.playUnchecked(line, what);
  },
});
