#pragma once

#include <QComboBox>

#include <functional>
#include <vector>

// Drop-down list of the serial ports present, shown as "COM1" … "COM16", or
// the single entry "Brak" when there is none. The value is the port number.
// A port that is a network gateway shows its address: "COM3 (10.0.4.21:4001)".
class TComPortComboBox : public QComboBox {
public:
    // Ports present, in increasing order; the default reads the port table.
    using PortSource = std::function<std::vector<int>()>;
    // What a port number stands for (a device path or a gateway address); the
    // default reads the port table.
    using AddressSource = std::function<std::string(int)>;

    explicit TComPortComboBox(QWidget* parent = nullptr, PortSource source = {},
                              AddressSource address = {});

    void Fill();
    // Selects "COM<port>"; false (selection unchanged) when there is none.
    bool SelectPort(int port);
    // The selected port number; -1 for "Brak" or no selection.
    int GetPort() const;
    // Whether the selected port is a network gateway (its line speed is the
    // gateway's).
    bool GatewaySelected() const;

private:
    PortSource m_source;
    AddressSource m_address;
};

// Drop-down list of the line speeds in bits per second.
class TbaudRateCB : public QComboBox {
public:
    explicit TbaudRateCB(QWidget* parent = nullptr);

    // The eight speeds, "115200" selected.
    void Fill();
    // Selects the speed; false (selection unchanged) when it is not listed.
    bool SelectSpeed(int speed);
    // The selected speed; -1 when the text is not a number.
    int GetSpeed() const;

    // Whether the user may change the speed here (the page's advanced mode).
    void SetEditable(bool editable);
    // For a gateway the line speed does not apply: the picker is disabled and
    // says why, keeping the stored value selected.
    void SetGatewayPort(bool gateway);

private:
    void applyState();

    bool m_editable = true;
    bool m_gateway = false;
};
