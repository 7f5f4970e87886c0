#include "app/FlashJournalFollower.h"

#include "app/FailureWords.h"
#include "app/FirmwareImage.h"
#include "app/FormTexts.h"
#include "app/RequestedName.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/ImageKind.h"
#include "journal/JournalTexts.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "tftp/Errors.h"

namespace quarnel {

namespace T = FormTexts;
namespace J = JournalTexts;

namespace {

// What the log says of a refusal whose own line the image said before the request's.
std::string RefusalWords(const TRequestRefused& refused)
{
    if (!refused.Words.empty())
        return refused.Words;
    switch (refused.Why) {
    case TRefusalReason::HeaderIncomplete: return T::ShortRomHeader;
    case TRefusalReason::HeaderRefused: return T::WrongRomHeader;
    default: return {};
    }
}

} // namespace

std::string BrokenOffWords(const std::exception_ptr& failure)
{
    if (const auto trouble = ServedImageTrouble(failure))
        return T::ImageDamagedLabel + *trouble;
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return J::PlayerStopped;
    } catch (const ETFTPIllegalOperation& timeout) {
        if (timeout.Message() == "Timeout")
            return J::PlayerSilent;
        return J::TransferFailed + timeout.Message();
    } catch (const Exception& other) {
        return J::TransferFailed + other.Message();
    } catch (...) {
    }
    return T::LoadInterrupted;
}

TFlashJournalFollower::TFlashJournalFollower(const TFirmwareImage& image, TSurroundings surroundings)
    : image_(image)
    , appendLog_(std::move(surroundings.AppendLog))
    , guarded_(std::move(surroundings.Guarded))
    , journal_([this](TJournalRow row) { writer_->Write(std::move(row)); }, std::move(surroundings.Clock))
{
    auto tell = [alive = alive_, append = appendLog_, guarded = guarded_](const std::string& line) {
        MainThread::Queue([alive, append, guarded, line] {
            if (!*alive)
                return;
            if (guarded)
                guarded([&] { append(line); });
            else
                append(line);
        });
    };
    auto facts = std::make_shared<TRowFacts>(std::move(surroundings.Facts));
    writer_ = std::make_unique<TJournalWriter>(std::move(surroundings.Folder), std::move(tell),
        surroundings.Append ? std::move(surroundings.Append) : TJournalWriter::TAppend(AppendToJournal),
        [facts](TJournalRow& row) { facts->Complete(row); });
}

TFlashJournalFollower::~TFlashJournalFollower()
{
    *alive_ = false;
    writer_.reset();
}

std::optional<std::string> TFlashJournalFollower::FileLine() const
{
    const auto file = writer_->FileFor(std::chrono::system_clock::now());
    if (!file)
        return std::nullopt;
    return JournalFileLine(*file);
}

TJournalRequest TFlashJournalFollower::RequestOf(const TPeerInfo& peer, THeaderKnown header) const
{
    TJournalRequest request;
    request.PlayerAddress = peer.PeerAddress;
    request.PlayerPort = peer.PeerPortNumber;
    request.HardwareAddress = peer.HardwareAddress;
    if (!arrived_)
        return request;
    request.RequestedName = LoggableRequestedName(arrived_->FileName);
    const std::string& path = arrived_->Image;
    request.Image.Path = path;
    request.Image.Name = ExtractFileName(path);
    const bool raw = ImageKindOf(path) == TImageKind::Raw;
    request.Image.Kind = raw ? "bin" : "rom";
    if (raw)
        return request;
    request.Image.Sha256 = image_.ServedSha256(path);
    // The header the image holds is the one read last: this file's when this request read
    // it, or when the check vouches for this file (read at its choice); another file's, or
    // half of one, otherwise, and then nothing is said of it.
    const bool known = header == THeaderKnown::ReadForThisRequest
        || (header == THeaderKnown::IfVouched && !request.Image.Sha256.empty());
    if (known) {
        const RomHeader& read = image_.Header();
        request.Image.Model = Cp1251ToUtf8(read.PlayerModel);
        request.Image.FirmwareVersion = Cp1251ToUtf8(read.FirmwareVersion);
        request.Image.BuildDate = FormatBuildDateIso(read.BuildDate);
    }
    return request;
}

void TFlashJournalFollower::RequestArrived(const TRequestArrived& request)
{
    arrived_ = request;
}

void TFlashJournalFollower::RequestRefused(const TRequestRefused& refused)
{
    // A refused packer version was read whole; any other refusal came before the header
    // was, or in the middle of it.
    const THeaderKnown header = refused.Why == TRefusalReason::TestMode ? THeaderKnown::IfVouched
        : refused.Why == TRefusalReason::HeaderRefused                 ? THeaderKnown::ReadForThisRequest
                                                                       : THeaderKnown::No;
    const TJournalRequest request = RequestOf(refused.Peer, header);
    if (refused.Why == TRefusalReason::TestMode)
        journal_.SeenInTestMode(request);
    else
        journal_.Refused(request, RefusalWords(refused));
    arrived_.reset();
}

void TFlashJournalFollower::TransferBegan(const TTransferBegan& began)
{
    journal_.Granted(RequestOf(began.Peer, THeaderKnown::ReadForThisRequest), began.BytesTotal);
    arrived_.reset();
}

void TFlashJournalFollower::TransferEnded(const TTransferEnded& ended)
{
    if (!ended.Whole)
        journal_.BrokenOffBecause(ended.Peer.PeerAddress, ended.Peer.PeerPortNumber, BrokenOffWords(ended.Failure));
    journal_.Ended(ended.Peer.PeerAddress, ended.Peer.PeerPortNumber, ended.Whole,
        ended.BytesHeard ? std::optional<int64_t>(ended.BytesDone) : std::nullopt);
}

} // namespace quarnel
