// The window with a real watcher whose reading is slow, as nmcli is while NetworkManager
// is busy, or the firewall's rules on a PC with hundreds of them: the reading holds up
// the worker alone, never a click.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "FormHarness.h"
#include "app/FormTexts.h"
#include "hostaddr/BenchWatch.h"

namespace quarnel::test {
namespace {

// A reading that waits for the test to let it go, 5 s at most, and then tells of the
// players' address on the player's port.
struct TSlowReading {
    std::mutex Mutex;
    std::condition_variable Released;
    bool Open = false;
    int Reads = 0;

    std::function<std::unique_ptr<TBenchWatch>(TBenchHandler)> Watch()
    {
        return [this](TBenchHandler handler) {
            TBenchReading reading;
            reading.RereadMs = 60000;
            reading.Read = [this](const std::function<void(const TBenchSnapshot&)>&) {
                std::unique_lock lock(Mutex);
                ++Reads;
                Released.notify_all();
                Released.wait_for(lock, std::chrono::seconds(5), [this] { return Open; });
                return DrawBench({PlayersPort("Ethernet 2", false, {"192.168.1.16"})}, {}, TFirewallVerdict{}, true, {});
            };
            return StartBenchWatch(std::move(reading), std::move(handler));
        };
    }
    // The worker has begun its first reading (10 s at most).
    bool Reading()
    {
        std::unique_lock lock(Mutex);
        return Released.wait_for(lock, std::chrono::seconds(10), [this] { return Reads > 0; });
    }
    bool StillHeld()
    {
        std::lock_guard lock(Mutex);
        return !Open && Reads == 1;
    }
    void Release()
    {
        {
            std::lock_guard lock(Mutex);
            Open = true;
        }
        Released.notify_all();
    }
};

TEST(SlowBench, AReadingOfFiveSecondsNeverHoldsUpAClick)
{
    TSlowReading slow;
    TFormHarness harness;
    harness.WatchBench = slow.Watch();
    harness.Start();
    ASSERT_TRUE(slow.Reading());
    // The window is up, with its banner, while the bench is being read.
    EXPECT_EQ(harness.Log(), std::vector<std::string>{"Загрузчик прошивок для плееров Velmora ver 0.33 alfa"});

    harness.Click(&TForm1::BitBtn3Click);
    EXPECT_EQ(harness.Log().back(), FormTexts::HelpMissing);
    harness.Click(&TForm1::Timer1Timer);
    EXPECT_EQ(harness.Panel(3), "|");
    // The button plans from what is known, and its outcome waits for the fresh picture.
    harness.Click(&TForm1::BitBtn2Click);
    EXPECT_EQ(harness.Log().back(), "Адрес 192.168.1.16 задаётся подключению «Ethernet 2»");
    EXPECT_FALSE(harness.View.AddressButtonEnabled);
    // The start-up's second passes: its lines follow with what is known, nothing yet.
    harness.PassTime(1000);
    EXPECT_NE(std::find(harness.Log().begin(), harness.Log().end(), "IP адрес этого компьютера:  [необходимо поменять]"),
        harness.Log().end());
    EXPECT_TRUE(slow.StillHeld()) << "everything above ran while the reading was held";

    const size_t released = harness.Log().size();
    slow.Release();
    ASSERT_TRUE(PumpUntil(
        harness.View, [&] { return harness.View.AddressButtonEnabled; }, 20000));
    // The whole picture corrects the address line the start-up could only guess, and the
    // command's outcome is read from the picture drawn after the set-up.
    const std::vector<std::string> after = {
        "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]",
        "Подключение «Ethernet 2» ещё без связи — так и должно быть, пока плеер выключен. Если плеер включён, проверьте кабель.",
        "IP адрес изменен на: 192.168.1.16",
    };
    EXPECT_EQ(harness.LogSince(released), after);
}

} // namespace
} // namespace quarnel::test
