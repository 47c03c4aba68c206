#include "logging/PortOpening.h"

#include "comm/LineSpeed.h"
#include "platform/GatewayAddress.h"
#include "platform/Log.h"
#include "platform/SerialAccess.h"

#include "ui/DialogService.h"

#include <QString>

int OpenSettingsPort(IBusThread& bus, const TBusOptions& options, std::int32_t comPort,
                     std::int32_t baudRate, std::string& reason) {
    reason.clear();
    const std::string path = PortDevicePath(options, comPort);
    int result = -1;
    // A gateway's line speed is set in the gateway: the stored one is kept.
    if (!ParseGatewayAddress(path) && !IsLineSpeed(baudRate)) {
        // The port would run at another speed than the one announced: it is
        // not opened at all, and the user is told why.
        vlog::Warning(vlog::TCategory::Bus) << "BaudRate " << baudRate << " is no line speed";
        reason = LineSpeedRefusal(baudRate);
        return -1;
    }
    if (path.empty()) {
        // No device behind this number: nothing to hand to the thread.
        reason = comPort < 1 ? "Nie wybrano portu komunikacyjnego."
                             : "Brak portu COM" + std::to_string(comPort) + " w systemie.";
    } else {
        result = bus.OpenPort(path) == 0 ? 0 : -1;
        if (result != 0)
            reason = bus.OpenErrorText();
    }
    if (result != 0)
        if (const std::string hint = BrlttyHint(); !hint.empty())
            reason += (reason.empty() ? "" : " ") + hint;
    bus.SetSpeed(baudRate);
    return result;
}

void ShowPortOpenError(QWidget* parent, const std::string& reason) {
    QString text = QStringLiteral("Blad otwarcia portu komunikacyjnego.");
    if (!reason.empty())
        text += QStringLiteral("\n") + QString::fromStdString(reason);
    ui::ShowMessage(parent, QStringLiteral("Blad otwarcia portu komunikacyjnego"), text,
                    ui::MsgIcon::Error);
}
