// The window and the real library against a scripted printer: the checks
// the library was built to pass, seen in the window.
#include "chain.h"
#include "fault_peer.h"

namespace {

using namespace chain;

class Peer : public ChainTest {
protected:
    void TearDown() override
    {
        ChainTest::TearDown();
        forget_device();
    }
};

TEST_F(Peer, AnswerIsShownAsTheWindowDecodesIt)
{
    FaultPeer peer(Fault::None, {2, 0, "ABC"});
    use_device(peer.device());
    send("32");
    EXPECT_EQ(checkedBoxes(), QStringList({"SACK", "ST12"}));
    EXPECT_EQ(memo(), "ACK=6 ST1=2 ST2=0\nABC");
    EXPECT_TRUE(messages->texts.isEmpty());
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0], "\x1b|32|A|0000|\x1b");
}

TEST_F(Peer, MissingDeviceIsReportedAtOnce)
{
    use_device("/dev/no-such-printer");
    const auto took = send("32");
    EXPECT_EQ(messages->texts, QStringList({"Erro ao Abrir a Porta de Comunicação",
                                            "Problemas ao Enviar o Comando"}));
    EXPECT_LT(took, kAck) << "no wait for a port that did not open";
}

TEST_F(Peer, SilentPeerGivesAProblemWithinTheWaitAndTheWindowGoesOn)
{
    FaultPeer peer(Fault::Silence);
    use_device(peer.device());
    const auto took = send("32");
    EXPECT_EQ(messages->texts, QStringList{"Problemas ao Enviar o Comando"});
    EXPECT_GE(took, kAck);
    EXPECT_LT(took, kAck + 2s);
    peer.set(Fault::None, {0, 0, "ok"});
    send("32");
    EXPECT_EQ(memo(), "ACK=6 ST1=0 ST2=0\nok");
}

// Each byte just inside the byte time-out: the exchange deadline ends it, and
// the window shows a failed send with nothing read back but why.
TEST_F(Peer, DrippingPeerIsCutAtTheExchangeDeadline)
{
    FaultPeer peer(Fault::SlowByteByByte, {2, 0, std::string(200, 'D')});
    peer.set_pause(kByteGap - 50ms);
    use_device(peer.device());
    constexpr auto kDeadline = 1500ms;
    setenv("RD64KV32_EXCHANGE_TIMEOUT_MS", std::to_string(kDeadline.count()).c_str(), 1);
    const auto took = send("32");
    unsetenv("RD64KV32_EXCHANGE_TIMEOUT_MS");
    EXPECT_EQ(messages->texts, QStringList{"Problemas ao Enviar o Comando"});
    EXPECT_EQ(checkedBoxes(), QStringList());
    // The bound holds the request's time on the line: 10 bits a byte at 9600 baud.
    const std::size_t request = form->exchangeState().ComandoTX.size() + wire::kOverhead;
    const long long line_ms = (request * 10 * 1000 + 9599) / 9600;
    const auto bound = std::to_string(line_ms + kDeadline.count());
    EXPECT_EQ(memo().toStdString(), "ACK=0 ST1=0 ST2=0\nthe exchange with the printer on COM1 (" +
                                        peer.device() + ") did not end within " + bound +
                                        " ms (the command's " + std::to_string(line_ms) +
                                        " ms on the line at 9600 baud plus "
                                        "RD64KV32_EXCHANGE_TIMEOUT_MS=1500); raise "
                                        "RD64KV32_EXCHANGE_TIMEOUT_MS if it needs longer");
    EXPECT_GE(took, kDeadline);
    EXPECT_LT(took, kDeadline + 1s);
}

} // namespace
