/*
 * Restores a window's place, splitter positions and ticked actions from the settings, then writes
 * each later change back as it happens. The constructor applies the saved place before it installs
 * the event filter, so events delivered during that step do not reach the filter. Afterwards
 * eventFilter passes moves, resizes and state changes to remember(), which updates place_ and
 * saves it whole. Splitters and actions are looked up once by object name, so they must exist and
 * be named before TWindowMemory is built.
 */
#include "ui/WindowMemory.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace ui {
namespace {

// The top strip of a window this high (its title bar) and at least this
// wide must lie on a screen for the user to take the window.
constexpr int kGrip = 50;

// These strings are the stored format: after renaming one, values saved under the old name are no
// longer found.
const QString kGroup = QStringLiteral("MainWindow");
const QString kPosition = QStringLiteral("position");
const QString kSize = QStringLiteral("size");
const QString kMaximized = QStringLiteral("maximized");
const QString kSplitters = QStringLiteral("splitter/");
const QString kChoices = QStringLiteral("choice/");

QList<QRect> DesktopScreens() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    return screens;
}

} // namespace

// The overlap must reach 50 pixels both ways on a single screen; parts on two screens are not
// added up. On a 1920 × 1080 screen at (0, 0), an 800 wide window at (-700, 100) shows 100 pixels
// and passes, at (-760, 100) only 40 and fails. With its top at -1 the strip keeps 49 rows and
// fails as well.
bool IsOnSomeScreen(const WindowPlace& place, const QList<QRect>& screens) {
    const QRect titleBar(place.Position, QSize(place.Size.width(), kGrip));
    for (const QRect& screen : screens) {
        const QRect common = titleBar.intersected(screen);
        if (common.width() >= kGrip && common.height() >= kGrip)
            return true;
    }
    return false;
}

std::optional<WindowPlace> LoadWindowPlace(QSettings& settings) {
    settings.beginGroup(kGroup);
    WindowPlace place;
    place.Position = settings.value(kPosition).toPoint();
    place.Size = settings.value(kSize).toSize();
    place.Maximized = settings.value(kMaximized, false).toBool();
    // A missing position reads as (0, 0), which is also a valid place, so the presence of the keys
    // is checked separately. A missing maximised flag just counts as false.
    const bool complete = settings.contains(kPosition) && settings.contains(kSize);
    settings.endGroup();
    if (!complete || place.Size.width() <= 0 || place.Size.height() <= 0)
        return std::nullopt;
    return place;
}

void SaveWindowPlace(QSettings& settings, const WindowPlace& place) {
    settings.beginGroup(kGroup);
    settings.setValue(kPosition, place.Position);
    settings.setValue(kSize, place.Size);
    settings.setValue(kMaximized, place.Maximized);
    settings.endGroup();
}

std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("vintra-soft"),
                                       QStringLiteral("vintra-soft"));
}

TWindowMemory::TWindowMemory(QWidget& window, std::unique_ptr<QSettings> settings)
    : TWindowMemory(window, std::move(settings), DesktopScreens()) {}

TWindowMemory::TWindowMemory(QWidget& window, std::unique_ptr<QSettings> settings,
                             const QList<QRect>& screens)
    : window_(window), settings_(std::move(settings)) {
    // Starting from the current geometry gives place_ a usable normal position even if the window
    // is maximised before it is ever moved.
    place_ = {window.pos(), window.size(), false};
    const std::optional<WindowPlace> saved = LoadWindowPlace(*settings_);
    if (saved && IsOnSomeScreen(*saved, screens)) {
        place_ = *saved;
        window.move(saved->Position);
        window.resize(saved->Size);
        // Set after move and resize, so the saved normal place is there to return to; the OR keeps
        // other state flags.
        if (saved->Maximized)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
        restored_ = true;
    }
    window.installEventFilter(this);
    rememberParts();
}

void TWindowMemory::rememberParts() {
    QSettings& settings = *settings_;
    settings.beginGroup(kGroup);
    for (QSplitter* splitter : window_.findChildren<QSplitter*>()) {
        if (splitter->objectName().isEmpty())
            continue;
        // The object name is the key, so two splitters with the same name would share one stored
        // state.
        const QString key = kSplitters + splitter->objectName();
        if (settings.contains(key))
            splitter->restoreState(settings.value(key).toByteArray());
        connect(splitter, &QSplitter::splitterMoved, this, [this, splitter, key] {
            // The handler runs on a later drag, when the group opened by rememberParts() is closed
            // again, so it opens the group itself.
            settings_->beginGroup(kGroup);
            settings_->setValue(key, splitter->saveState());
            settings_->endGroup();
        });
    }
    for (QAction* action : window_.findChildren<QAction*>()) {
        if (action->objectName().isEmpty() || !action->isCheckable())
            continue;
        const QString key = kChoices + action->objectName();
        // Restored before the connection below, so this handler does not write the value straight
        // back; slots connected earlier still see the toggle.
        if (settings.contains(key))
            action->setChecked(settings.value(key).toBool());
        connect(action, &QAction::toggled, this, [this, key](bool checked) {
            settings_->beginGroup(kGroup);
            settings_->setValue(key, checked);
            settings_->endGroup();
        });
    }
    settings.endGroup();
}

// The settings are written to their file when they go.
TWindowMemory::~TWindowMemory() = default;

bool TWindowMemory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                event->type() == QEvent::WindowStateChange))
        remember();
    return QObject::eventFilter(watched, event);
}

void TWindowMemory::remember() {
    const Qt::WindowStates state = window_.windowState();
    // A maximised or minimised window keeps the place it will return to.
    if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        place_.Position = window_.pos();
        place_.Size = window_.size();
    }
    // A minimised window leaves the flag as it was, so one minimised from the maximised state is
    // still remembered as maximised.
    if (!(state & Qt::WindowMinimized))
        place_.Maximized = state.testFlag(Qt::WindowMaximized);
    SaveWindowPlace(*settings_, place_);
}

} // namespace ui
