/*
 * Drives the application controller from the splash window. The first show outside a wait creates
 * the controller and starts the timer, and each tick then passes to the controller's Step. The
 * timer goes on while the window is hidden, so the window must outlive the program's work and not
 * just its start. Close attempts are turned into requests to the controller.
 */
#include "app/SplashScreenForm.h"

#include "app/LogicObj.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#ifndef VS_VERSION_TEXT
#define VS_VERSION_TEXT "0.0.0.0"
#endif

namespace {

const char* const kStartingText = "Rejestracja i prezentacja pomiarów rejestratorów KLT47.\n"
                                  "Trwa uruchamianie programu...";
const char* const kWaitingText = "Rejestracja i prezentacja pomiarów rejestratorów KLT47.\n"
                                 "Trwa zamykanie poprzednio uruchomionego programu...";

} // namespace

// VS_VERSION_TEXT has to be a string literal, since QStringLiteral builds its data from it at
// compile time.
QString GetFileVersionText() {
    return QStringLiteral(VS_VERSION_TEXT);
}

TSplashScreenForm::TSplashScreenForm(LogicFactory factory, std::chrono::milliseconds tick,
                                     QWidget* parent, std::chrono::milliseconds closingTick)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_factory(std::move(factory)), m_closingTick(closingTick) {
    setObjectName(QStringLiteral("SplashScreenForm"));
    setWindowTitle(QStringLiteral("Vintra Soft"));
    setFixedSize(393, 278);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x1f, 0x3a, 0x5f));
    setPalette(colours);

    auto* layout = new QVBoxLayout(this);
    Picture = new QLabel(QStringLiteral("Vintra Soft"), this);
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setAlignment(Qt::AlignCenter);
    Picture->setStyleSheet(QStringLiteral("color: white; font-size: 28px; font-weight: bold;"));
    layout->addWidget(Picture, 1);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setMaximumHeight(60);
    Memo->setPlainText(QString::fromUtf8(kStartingText));
    Memo->setAccessibleName(QStringLiteral("Informacje o uruchamianiu"));
    layout->addWidget(Memo);

    VerLabel = new QLabel(QStringLiteral("ver."), this);
    VerLabel->setObjectName(QStringLiteral("VerLabel"));
    VerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VerLabel->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(VerLabel);

    // Started by FormShow once the controller exists.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(tick);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TSplashScreenForm::~TSplashScreenForm() {
    ReleaseLogic();
}

// May be called more than once: the destructor repeats it, and by then stopping the timer and
// resetting an empty pointer do nothing. Timer1 is a child of the window, so it still exists at
// that point.
void TSplashScreenForm::ReleaseLogic() {
    Timer1->stop();
    m_logic.reset();
}

void TSplashScreenForm::FormShow() {
    VerLabel->setText(QStringLiteral("v") + GetFileVersionText());
    // The controller shows this window again after an installation; it is
    // made only the first time.
    if (m_logic || m_waiting)
        return;
    m_logic = m_factory ? m_factory() : std::make_unique<TLogicObj>();
    // The hook may capture this because the window owns the controller and frees it first.
    // Starting a running timer again replaces its interval, by default 1000 ms with 25 ms, and the
    // count begins anew.
    m_logic->SetClosingStarted([this] {
        Timer1->start(m_closingTick);
        if (OnClosing)
            OnClosing();
    });
    Timer1->start();
}

void TSplashScreenForm::SetWaiting(bool waiting) {
    // Set before FormShow is called below, which returns at once while the flag is true. If the
    // window is hidden when the wait ends, the controller is made by the next showEvent instead.
    m_waiting = waiting;
    Memo->setPlainText(QString::fromUtf8(waiting ? kWaitingText : kStartingText));
    if (!waiting && isVisible())
        FormShow();
}

void TSplashScreenForm::Timer1Timer() {
    if (m_logic)
        m_logic->Step();
}

void TSplashScreenForm::centre() {
    // Both centres are taken as points and subtracted to get the top left corner. On a 1920 × 1080
    // screen at the origin that is (959, 539) less (196, 138), so the window goes to (763, 401).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TSplashScreenForm::showEvent(QShowEvent* event) {
    centre();
    FormShow();
    QWidget::showEvent(event);
}

void TSplashScreenForm::closeEvent(QCloseEvent* event) {
    // Only the controller ends the application.
    event->ignore();
    // Before the controller is made, as during a wait, a close attempt is ignored and has no other
    // effect.
    if (m_logic)
        m_logic->CloseRequest();
}
