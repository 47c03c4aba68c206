#pragma once

#include <QComboBox>

#include <functional>
#include <vector>

// Drop-down list of the serial ports present, shown as "COM1" … "COM16", or
// the single entry "Brak" when there is none. The value is the port number.
class TComPortComboBox : public QComboBox {
public:
    // Ports present, in increasing order; the default reads the port table.
    using PortSource = std::function<std::vector<int>()>;

    explicit TComPortComboBox(QWidget* parent = nullptr, PortSource source = {});

    void Fill();
    // Selects "COM<port>"; false (selection unchanged) when there is none.
    bool SelectPort(int port);
    // The selected port number; -1 for "Brak" or no selection.
    int GetPort() const;

private:
    PortSource m_source;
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
};
