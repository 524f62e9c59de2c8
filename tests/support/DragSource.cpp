// A small X11 client for end-to-end tests and screenshots: a window that
// starts a drag of files (or of plain text) when pressed, as a file manager
// would.
//   drag-source --at X,Y (--files PATH... | --text TEXT)
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

// Holds a factory rather than one QMimeData, so each press builds fresh data to hand to the drag.
class Source : public QWidget
{
public:
    explicit Source(QMimeData *(*make)())
        : m_make(make)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        drag->setMimeData(m_make());
        // exec() blocks until the drop ends; the printed value is the Qt::DropAction, e.g. 1 for
        // copy, 4 for link, 0 when ignored.
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
        // One drag per run: the program quits after reporting.
        QApplication::quit();
    }
    // Paints nothing, so only the auto-filled background colour shows.
    void paintEvent(QPaintEvent *) override { }

private:
    QMimeData *(*m_make)();
};

static QStringList g_files;
static QString g_text;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPoint at(100, 500);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--at") && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(QLatin1Char(','));
            // A missing coordinate parses as 0, e.g. "--at 300" gives (300, 0).
            at = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        } else if (args[i] == QLatin1String("--text") && i + 1 < args.size()) {
            g_text = args[++i];
        } else if (args[i] == QLatin1String("--files")) {
            // Takes every following argument until one starts with "--".
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                g_files << args[++i];
        }
    }
    Source source([]() {
        auto *data = new QMimeData;
        // Files take precedence when both --files and --text are given.
        if (!g_files.isEmpty()) {
            QList<QUrl> urls;
            for (const QString &f : g_files)
                urls << QUrl::fromLocalFile(f);
            data->setUrls(urls);
        } else {
            data->setText(g_text);
        }
        return data;
    });
    // Bypassing the window manager keeps the window undecorated and exactly at the requested
    // geometry.
    source.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    source.setGeometry(at.x(), at.y(), 120, 80);
    source.setStyleSheet(QStringLiteral("background: #2a6"));
    source.setAutoFillBackground(true);
    source.show();
    // Printed after show(), so a driver can wait for this line before pressing.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
