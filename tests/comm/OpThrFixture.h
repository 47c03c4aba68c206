#pragma once

// An operation thread over a configuration of a few recorders, with the
// archive in a temporary directory and a message sink that records what the
// thread reports.
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Forwards to a library the test owns, so that the test can script it.
class ForwardingBus : public TModbusLibrary {
public:
    explicit ForwardingBus(TModbusLibrary& target) : m_target(target) {}
    int OpenModBusRTUMaster(std::int32_t& h, const std::string& p) override {
        return m_target.OpenModBusRTUMaster(h, p);
    }
    int CloseModBusRTUMaster(std::int32_t& h) override { return m_target.CloseModBusRTUMaster(h); }
    void SetMBTimeouts(std::int32_t h, std::int32_t ms) override { m_target.SetMBTimeouts(h, ms); }
    void SetMBnoRetry(std::int32_t h, std::int32_t n) override { m_target.SetMBnoRetry(h, n); }
    void setCOMSpeed(std::int32_t h, std::int32_t b) override { m_target.setCOMSpeed(h, b); }
    int AskForWaitHoldRegisters(std::int32_t h, std::uint8_t s, std::uint16_t f, std::uint16_t n,
                                std::uint16_t* b) override {
        return m_target.AskForWaitHoldRegisters(h, s, f, n, b);
    }
    int WriteWaitSingleRegister(std::int32_t h, std::uint8_t s, std::uint16_t r,
                                std::uint16_t v) override {
        return m_target.WriteWaitSingleRegister(h, s, r, v);
    }
    int WriteWaitMultiRegisters(std::int32_t h, std::uint8_t s, std::uint16_t f, std::uint16_t n,
                                const std::uint16_t* b) override {
        return m_target.WriteWaitMultiRegisters(h, s, f, n, b);
    }
    int LastRepetitions(std::int32_t h) const override { return m_target.LastRepetitions(h); }
    int LastFailures(std::int32_t h) const override { return m_target.LastFailures(h); }
    std::string LastErrorText() const override { return m_target.LastErrorText(); }

private:
    TModbusLibrary& m_target;
};

// One $8066 as the sink saw it, with the download status at that moment.
struct StatusMessage {
    unsigned msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::int32_t status = 0;
    std::int32_t percent = 0;
    bool active = false;
};

class OpThrTest : public ::testing::Test {
protected:
    static constexpr auto kWait = std::chrono::seconds(120);

    OpThrTest() {
        types.Load("type.mdb");
        config = std::make_unique<TMainDBParamsV4>(&types);
        config->BasesDir = dir.path() + "/bases/";
        std::filesystem::create_directories(config->BasesDir);
    }

    ~OpThrTest() override {
        thread.reset(); // before the configuration it refers to
    }

    // Installs a recorder of `channels` channels at `address` with device
    // identifier `id`.
    TUnitV4* install(std::uint8_t address, int channels, std::int32_t id) {
        const TTypeV4* type = types.FindByCode(static_cast<std::uint16_t>(channels * 256 + 122));
        return config->Units->AddUnit(type, address, id);
    }

    void start(TMBOpThrOptions options) {
        options.EnqueueRetryDelay = std::chrono::milliseconds(5);
        options.FlushTimeout = std::chrono::milliseconds(20000);
        thread =
            std::make_unique<TMBOpThr>(config->Units.get(), config->BasesDir, std::move(options));
        // The sink keeps its own pointer: `thread` is cleared before the
        // thread has ended.
        TMBOpThr* t = thread.get();
        thread->SetMessageSink([this, t](unsigned msg, std::uintptr_t w, std::intptr_t l) {
            StatusMessage m{
                msg, w, l, t->History.StatusCode, t->History.Percent, t->History.Active};
            if (onMessage)
                onMessage(m);
            {
                std::lock_guard lock(mutex);
                messages.push_back(m);
            }
            cv.notify_all();
        });
    }

    void startFake(TModbusLibrary& bus, TMBOpThrOptions options = {}) {
        options.LibraryFactory = [&bus] { return std::make_unique<ForwardingBus>(bus); };
        start(std::move(options));
        ASSERT_EQ(thread->OpenPort("fake"), 0);
    }

    std::size_t finishedDownloads() const {
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(), [](const StatusMessage& m) {
                // Every final code is 0x10xx.
                return !m.active && (m.status & 0xFF00) == 0x1000;
            }));
    }

    // Runs one download to its end; the final status code.
    std::int32_t download() { return waitDownload(startDownload()); }

    // Asks for a download; the count of finished downloads before it.
    std::size_t startDownload() {
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = finishedDownloads();
        }
        thread->StartHistory();
        return before;
    }

    std::int32_t waitDownload(std::size_t before) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, kWait, [&] { return finishedDownloads() > before; }))
            << "the download did not finish";
        return thread->History.StatusCode;
    }

    std::vector<StatusMessage> messagesSoFar() {
        std::lock_guard lock(mutex);
        return messages;
    }

    // Every row of every month file, sorted.
    std::vector<StoredRow> archiveRows() const {
        std::vector<StoredRow> rows;
        for (const auto& entry : std::filesystem::directory_iterator(config->BasesDir)) {
            if (entry.path().extension() != ".mdb")
                continue;
            auto month = storedRows(entry.path().string());
            rows.insert(rows.end(), month.begin(), month.end());
        }
        std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) {
            return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
                   std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
        });
        return rows;
    }

    TempDir dir;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> config;
    std::unique_ptr<TMBOpThr> thread;

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<StatusMessage> messages;
    // Runs on the operation thread inside the synchronous send.
    std::function<void(const StatusMessage&)> onMessage;
};
