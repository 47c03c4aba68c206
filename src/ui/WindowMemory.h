#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>

#include <memory>
#include <optional>

class QWidget;

namespace ui {

// Where a window was left: the top-left corner of its frame and its size
// while not maximised, and whether it was maximised.
struct WindowPlace {
    QPoint Position;
    QSize Size;
    bool Maximized = false;
    bool operator==(const WindowPlace&) const = default;
};

// True when enough of a window at this place lies on one of the screens to
// take it with the mouse: at least 50 × 50 pixels of it on one screen.
bool IsOnSomeScreen(const WindowPlace& place, const QList<QRect>& screens);

std::optional<WindowPlace> LoadWindowPlace(QSettings& settings);
void SaveWindowPlace(QSettings& settings, const WindowPlace& place);

// The program's settings file in the user's configuration directory
// ($XDG_CONFIG_HOME/vintra-soft/vintra-soft.conf, by default in ~/.config).
std::unique_ptr<QSettings> UserSettings();

// Keeps a top-level window where the user left it between starts: puts it
// back at once at its remembered place when that lies on a screen (otherwise
// the window keeps the place it was given), and stores every change of its
// position, size or maximised state. The same for the window's named
// splitters (where the user dragged them) and its named checkable actions
// (whether they are ticked).
class TWindowMemory final : public QObject {
public:
    TWindowMemory(QWidget& window, std::unique_ptr<QSettings> settings);
    // Screens to check the remembered place against, instead of the
    // desktop's.
    TWindowMemory(QWidget& window, std::unique_ptr<QSettings> settings,
                  const QList<QRect>& screens);
    ~TWindowMemory() override;

    bool Restored() const { return restored_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();
    void rememberParts();

    QWidget& window_;
    std::unique_ptr<QSettings> settings_;
    WindowPlace place_;
    bool restored_ = false;
};

} // namespace ui
