// What one X client sends, recorded over the RECORD extension. Include it
// after the other headers: Xlib's macros clash with names elsewhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "process.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace harness {

// The PolyPoint requests one client sends, and one kind of event delivered
// to it, over a connection of the recorder's own (the RECORD extension).
class Recorder {
  public:
    struct Log {
        int event_type = 0;                            // the delivered event to look for
        bool delivered = false;                        // it has reached the client
        bool died = false;                             // the client has gone
        uint64_t points_before = 0;                    // PolyPoint points before the event
        std::vector<std::pair<int, int>> points_after; // and after it, in order
        Clock::time_point last_request = Clock::now();
    };

    // Records the client owning `resource`; false when it cannot.
    bool start(Display *d, XID resource, int event_type) {
        d_ = d;
        log_.event_type = event_type;
        data_ = XOpenDisplay(DisplayString(d));
        if (!data_) return false;
        XRecordRange *range = XRecordAllocRange();
        range->core_requests.first = range->core_requests.last = X_PolyPoint;
        range->delivered_events.first = range->delivered_events.last = uint8_t(event_type);
        range->client_died = True;
        XRecordClientSpec client = resource;
        ctx_ = XRecordCreateContext(d, 0, &client, 1, &range, 1);
        XFree(range);
        XSync(d, False);
        return ctx_ &&
               XRecordEnableContextAsync(data_, ctx_, on_record, reinterpret_cast<XPointer>(&log_));
    }
    ~Recorder() {
        if (ctx_) {
            XRecordDisableContext(d_, ctx_);
            XRecordFreeContext(d_, ctx_);
            XSync(d_, False);
        }
        if (data_) XCloseDisplay(data_);
    }

    // Takes in what has been recorded so far.
    void poll() { XRecordProcessReplies(data_); }
    const Log &log() const { return log_; }

  private:
    static void on_record(XPointer closure, XRecordInterceptData *d) {
        auto *r = reinterpret_cast<Log *>(closure);
        if (d->category == XRecordFromServer && d->data_len) {
            if ((d->data[0] & 0x7F) == r->event_type) r->delivered = true;
        } else if (d->category == XRecordFromClient && d->data_len && d->data[0] == X_PolyPoint) {
            r->last_request = Clock::now();
            uint16_t len;
            std::memcpy(&len, d->data + 2, 2);
            const size_t head = len == 0 ? 16 : 12; // big requests carry a 32-bit length
            const size_t bytes = size_t(d->data_len) * 4;
            for (size_t off = head; off + 4 <= bytes; off += 4) {
                int16_t p[2];
                std::memcpy(p, d->data + off, 4);
                if (r->delivered)
                    r->points_after.emplace_back(p[0], p[1]);
                else
                    ++r->points_before;
            }
        } else if (d->category == XRecordClientDied) {
            r->died = true;
        }
        XRecordFreeData(d);
    }

    Display *d_ = nullptr, *data_ = nullptr;
    XRecordContext ctx_ = 0;
    Log log_;
};

} // namespace harness
