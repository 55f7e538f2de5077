#pragma once

// A real X server for the client's tests: Xvfb on a display number it picks itself, real
// key presses and clicks through xdotool, and a look at the server through an X connection
// of the test's own (which windows are mapped, who holds the keyboard, what the screen shows).
// The test process itself stays on the offscreen platform; only the programs it starts use
// this display.

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orbalin::test {

class XDisplay {
public:
    struct Window {
        quint32 id = 0;
        QString name;
        QRect geometry;
        bool mapped = false;
    };

    ~XDisplay() {
        if (m_conn)
            xcb_disconnect(m_conn);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(3000);
        }
    }

    // Why the X tests cannot run here, or empty.
    static QString missingTools() {
#ifdef ORBALIN_SANITIZED
        // The sanitizer suite looks for our own runtime faults; on a real display the X and
        // font libraries keep allocations to the end that its leak check would report. The
        // X tests run in the normal build.
        return QStringLiteral("the X tests run in the normal build, not under the sanitizers");
#endif
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (setup.sh installs xvfb and xdotool)").arg(QLatin1String(tool));
        return {};
    }

    // Starts Xvfb at 1366×768; Xvfb writes the display number it found free to its output.
    bool start(QString* error) {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(5000)) {
            *error = QStringLiteral("Xvfb did not start");
            return false;
        }
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 10000) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("Xvfb gave no display number: %1").arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
            return false;
        }
        m_name = QStringLiteral(":%1").arg(number);
        m_conn = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_conn)) {
            *error = QStringLiteral("cannot connect to Xvfb at %1").arg(m_name);
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        return true;
    }

    QString name() const { return m_name; }

    // The environment of a Qt program on this display.
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // Runs xdotool with `args` on this display; true when it succeeded.
    bool xdotool(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(10000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool type(const QString& text) const {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    bool key(const QString& keys) const { return xdotool({QStringLiteral("key"), keys}); }
    bool click(QPoint at) const {
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

    // The top-level windows, bottom to top.
    QList<Window> windows() const {
        QList<Window> out;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr), &std::free);
        if (!tree)
            return out;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Window w;
            w.id = kids[i];
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attr(
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, kids[i]), nullptr), &std::free);
            w.mapped = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
                xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, kids[i]), nullptr), &std::free);
            if (geo)
                w.geometry = QRect(geo->x, geo->y, geo->width, geo->height);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> prop(
                xcb_get_property_reply(m_conn,
                                       xcb_get_property(m_conn, 0, kids[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                       nullptr),
                &std::free);
            if (prop)
                w.name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(prop.get())),
                                           xcb_get_property_value_length(prop.get()));
            out << w;
        }
        return out;
    }
    // The topmost mapped window whose name starts with `prefix`.
    Window window(const QString& prefix) const {
        const QList<Window> all = windows();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->mapped && it->name.startsWith(prefix))
                return *it;
        return {};
    }
    // The topmost mapped window that covers point `at`.
    Window windowAt(QPoint at) const {
        const QList<Window> all = windows();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->mapped && it->geometry.contains(at))
                return *it;
        return {};
    }

    // True when some client holds the keyboard grab: a grab of our own is refused then.
    bool keyboardGrabbed() const {
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> r(
            xcb_grab_keyboard_reply(m_conn,
                                    xcb_grab_keyboard(m_conn, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        const bool grabbed = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
        xcb_flush(m_conn);
        return grabbed;
    }

    // What another program of the customer could do to the lock.
    void unmap(quint32 window) const {
        xcb_unmap_window(m_conn, window);
        xcb_flush(m_conn);
    }
    // Maps a window of our own over everything (a program that covers the screen).
    quint32 cover() const {
        const xcb_window_t w = xcb_generate_id(m_conn);
        const quint32 values[] = {1};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 1366, 768, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, w);
        xcb_flush(m_conn);
        return w;
    }

    // The whole screen as it is shown.
    QImage screenshot() const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, m_root), nullptr), &std::free);
        if (!geo)
            return {};
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> img(
            xcb_get_image_reply(m_conn,
                                xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, geo->width, geo->height,
                                              ~0u),
                                nullptr),
            &std::free);
        if (!img || img->depth != 24)
            return {};
        QImage shot(xcb_get_image_data(img.get()), geo->width, geo->height, geo->width * 4, QImage::Format_RGB32);
        return shot.copy();
    }

    // The bounding boxes of the areas of exactly `colour` inside `within` that are at least
    // 20×12 pixels (the buttons of that colour), top to bottom, left to right.
    QList<QRect> areas(const QColor& colour, const QRect& within = {}) const {
        const QImage shot = screenshot();
        const QRect r = within.isNull() ? shot.rect() : within.intersected(shot.rect());
        const QRgb want = colour.rgb() & 0xffffff;
        QList<QRect> out;
        QVector<char> seen(shot.width() * shot.height(), 0);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                if (seen[y * shot.width() + x] || (shot.pixel(x, y) & 0xffffff) != want)
                    continue;
                QRect box(x, y, 1, 1);
                QList<QPoint> todo{QPoint(x, y)};
                seen[y * shot.width() + x] = 1;
                while (!todo.isEmpty()) {
                    const QPoint p = todo.takeLast();
                    box = box.united(QRect(p, QSize(1, 1)));
                    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        const QPoint q = p + d;
                        if (!r.contains(q) || seen[q.y() * shot.width() + q.x()] ||
                            (shot.pixel(q) & 0xffffff) != want)
                            continue;
                        seen[q.y() * shot.width() + q.x()] = 1;
                        todo << q;
                    }
                }
                if (box.width() >= 20 && box.height() >= 12)
                    out << box;
            }
        return out;
    }

private:
    QProcess m_server;
    QString m_name;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace orbalin::test
