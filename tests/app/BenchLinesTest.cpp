// The bench as the log tells it, as a subject of its own: the start-up's address line
// and what stands in the player's way, the line said again when the first whole picture
// tells otherwise, and the firewall's lines again only when a new verdict keeps the
// players out. No form: a log over a recording view, pictures made by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingView.h"
#include "app/BenchLines.h"
#include "app/LogBook.h"

namespace quarnel::test {
namespace {

TAdapterRecord Port(bool withAddress, bool linkUp = false)
{
    TAdapterRecord port;
    port.Name = "Ethernet 2";
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    if (withAddress)
        port.Addresses = {"192.168.1.16"};
    return port;
}

TFirewallVerdict Blocks()
{
    return TFirewallVerdict{true, true, true, {"Брандмауэр не пропустит плеер."}, {}};
}

const std::string kInPlace = "IP адрес этого компьютера: 192.168.1.16 [не требует изменения]";

TEST(BenchLines, TheStartUpSaysTheAddressAndWhatStandsInThePlayersWay)
{
    TRecordingView view;
    TLogBook log(view);
    TBenchLines lines(log);
    lines.StartUp(DrawBench({Port(true)}, {"192.168.1.16"}, Blocks(), true, {}));
    ASSERT_GE(view.Log.size(), 3u);
    EXPECT_EQ(view.Log[0], kInPlace);
    EXPECT_EQ(view.Log[2], "Брандмауэр не пропустит плеер.");
    EXPECT_EQ(view.Log.back(),
        "Нажмите кнопку «IP адрес»: адрес менять не нужно, она только откроет брандмауэр для плеера (права администратора "
        "Windows запросит один раз в окне «Обработчик команд Windows»).");
}

TEST(BenchLines, AnEarlyAddressLineIsCorrectedOnceByTheWholePicture)
{
    TRecordingView view;
    TLogBook log(view);
    TBenchLines lines(log);
    // The kernel's word alone: no address on the port yet.
    lines.StartUp(DrawBench({Port(false)}, {}, std::nullopt, false, {}));
    ASSERT_EQ(view.Log.size(), 1u);
    EXPECT_EQ(view.Log[0], "IP адрес этого компьютера:  [необходимо поменять]");
    // NetworkManager's: the address configured on the port without link.
    const TBenchSnapshot whole = DrawBench({Port(true)}, {"192.168.1.16"}, std::nullopt, true, {});
    lines.CorrectAddressLine(whole);
    ASSERT_EQ(view.Log.size(), 3u);
    EXPECT_EQ(view.Log[1], kInPlace);
    lines.CorrectAddressLine(whole);
    EXPECT_EQ(view.Log.size(), 3u) << "said again once, not at every picture";
}

TEST(BenchLines, TheFirewallIsToldAgainOnlyWhenANewVerdictKeepsThePlayersOut)
{
    TRecordingView view;
    TLogBook log(view);
    TBenchLines lines(log);
    const TFirewallVerdict letsIn{true, false, false, {}, {}};
    lines.StartUp(DrawBench({Port(true)}, {"192.168.1.16"}, letsIn, true, {}));
    const size_t before = view.Log.size();
    lines.JudgeFirewall(DrawBench({Port(true, true)}, {"192.168.1.16"}, letsIn, true, {}));
    EXPECT_EQ(view.Log.size(), before) << "the same verdict again";
    lines.JudgeFirewall(DrawBench({Port(true, true)}, {"192.168.1.16"}, Blocks(), true, {}));
    EXPECT_EQ(view.Log.size(), before + 2) << "a new verdict that blocks, and the button's word";
    lines.JudgeFirewall(DrawBench({Port(true, true)}, {"192.168.1.16"}, Blocks(), true, {}));
    lines.JudgeFirewall(DrawBench({Port(true, true)}, {"192.168.1.16"}, letsIn, true, {}));
    EXPECT_EQ(view.Log.size(), before + 2) << "nothing for a verdict that lets the players in";
}

} // namespace
} // namespace quarnel::test
