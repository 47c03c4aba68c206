#pragma once

#include "platform/UserMessages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IDownloadObserver;
class TMainDBParamsV4;
class TMBOpThr;

// What the application controller and the measurement logger use of the
// Modbus operation thread. The program runs the real thread behind it
// (TMBOpThrAdapter); unit tests step the controller and the logger against a
// scripted one.
class IBusThread {
public:
    virtual ~IBusThread() = default;

    virtual int OpenPort(const std::string& path) = 0; // 0 = opened, -1 = not
    virtual void SetSpeed(std::int32_t baud) = 0;
    // Why the last OpenPort failed, for the user; may be empty.
    virtual std::string OpenErrorText() const = 0;
    // 0 = nothing to close, -1 = the port closes after the current cycle.
    virtual int RequestClosePort() = 0;
    virtual void AbortHistory() = 0;
    virtual void StartHistory() = 0;
    // Ends the thread after its current cycle; does not wait.
    virtual void Terminate() = 0;
    virtual void Wake() = 0;
    // Where the thread sends $8066 during a download (synchronously).
    virtual void SetMessageSink(TMessageSink sink) = 0;
    // Told how each download goes (the download journal); set before the
    // first download starts.
    virtual void SetDownloadObserver(std::shared_ptr<IDownloadObserver> observer) = 0;

    // Read without a lock; written by the thread.
    virtual bool PortOpen() const = 0;
    virtual bool Finished() const = 0;
    virtual bool HistoryActive() const = 0;
    // The port's device went away (adapter unplugged) and the thread closed
    // the port; it stays closed until OpenPort.
    virtual bool PortLost() const { return false; }
    // A download was asked for and waits for the port to be open.
    virtual bool HistoryWaiting() const { return false; }

    // The real thread for the components that work on it directly (device
    // page, installation engine); null behind a test double.
    virtual TMBOpThr* Native() = 0;
};

// How the controller and the logger reach the bus. Empty members take the
// program's defaults: the real operation thread, and the port table of the
// working directory.
struct TBusOptions {
    std::function<std::unique_ptr<IBusThread>(TMainDBParamsV4*)> MakeBusThread;
    // Device path of port n; empty when there is no such port.
    std::function<std::string(int)> PortPath;
};

std::unique_ptr<IBusThread> MakeBusThread(const TBusOptions& options, TMainDBParamsV4* config);
std::string PortDevicePath(const TBusOptions& options, int port);
