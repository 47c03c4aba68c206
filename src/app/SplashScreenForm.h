#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QTimer;
class TLogicObj;

// "v" is followed by this: the program's version, four numbers joined by
// points, most significant first (compiled in from the project version).
QString GetFileVersionText();

// The splash window: borderless, on top, centred, 393 × 278. When first
// shown it shows the version, creates the application controller and starts
// Timer1, whose every tick steps the controller. It owns the controller.
class TSplashScreenForm final : public QWidget {
public:
    using LogicFactory = std::function<std::unique_ptr<TLogicObj>()>;
    static constexpr std::chrono::milliseconds kDefaultTick{1000};
    // The tick once the controller is closing: the port, the archive and
    // the threads are stopped in order within a few of these, so the process
    // ends a moment after its window instead of seconds later.
    static constexpr std::chrono::milliseconds kClosingTick{25};

    // An empty factory makes a controller with the program's defaults.
    explicit TSplashScreenForm(LogicFactory factory = {},
                               std::chrono::milliseconds tick = kDefaultTick,
                               QWidget* parent = nullptr,
                               std::chrono::milliseconds closingTick = kClosingTick);
    ~TSplashScreenForm() override;

    TLogicObj* Logic() const { return m_logic.get(); }
    // Run once when the controller begins to close, after the timer has
    // switched to the closing tick.
    std::function<void()> OnClosing;
    // Frees the controller (and with it everything it made) while the other
    // windows still exist.
    void ReleaseLogic();

    void FormShow();
    void Timer1Timer();

    // While waiting, the window shows that the program waits for another one
    // to close, and showing it makes no controller yet; ending the wait makes
    // it (and starts the timer) when the window is shown.
    void SetWaiting(bool waiting);

    QLabel* Picture = nullptr;
    QLabel* VerLabel = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void centre();

    LogicFactory m_factory;
    std::chrono::milliseconds m_closingTick;
    bool m_waiting = false;
    std::unique_ptr<TLogicObj> m_logic;
};
