#pragma once

#include "HeldText.h"
#include "ServingThread.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_data_device;
struct wl_data_device_manager;
struct wl_data_source;

// Serves the program's copy as the Wayland selection from a thread of its
// own, on an event queue of its own on Qt's display: Qt's data source writes
// the whole text on the UI thread, which a slow reader then holds. The text
// is converted once, as it is taken (HeldText), and each reader is written
// to as its pipe takes the bytes, so that one reader that stops holds no
// other; one that has taken nothing for a while is dropped.
class WaylandServer
{
public:
    // The text types offered, the marker that tells this program's offer
    // apart among the compositor's, and an idle limit per reader.
    WaylandServer(wl_display *display, wl_data_device_manager *manager, QByteArray marker,
                  std::chrono::milliseconds idleLimit);
    ~WaylandServer();
    WaylandServer(const WaylandServer &) = delete;
    WaylandServer &operator=(const WaylandServer &) = delete;

    bool running() const { return m_serving.running(); }

    // Offers the text as the selection of the device, at the input serial
    // that allows it. Keeps no reference to the text.
    void take(const QString &text, wl_data_device *device, uint32_t serial);

    // The text while the compositor has not withdrawn the offer.
    std::optional<HeldText> held();

private:
    struct Transfer
    {
        int fd;
        HeldText text;
        std::size_t written = 0;
        std::chrono::steady_clock::time_point progress;
        bool splicing = false; // from text.file, while the fd takes that
    };

    static void onSend(void *data, wl_data_source *source, const char *mime, int32_t fd);
    static void onCancelled(void *data, wl_data_source *source);

    void run();
    void serve(const std::vector<int> &writable);

    wl_display *m_display;
    wl_event_queue *m_queue;
    wl_data_device_manager *m_manager; // a wrapper on m_queue
    QByteArray m_marker;
    std::chrono::milliseconds m_idleLimit;
    std::mutex m_mutex; // the queue's dispatch, and all below
    wl_data_source *m_source = nullptr;
    std::optional<HeldText> m_text;
    std::vector<Transfer> m_transfers;
    bool m_stop = false;
    ServingThread m_serving;
};
