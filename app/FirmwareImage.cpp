#include "app/FirmwareImage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/FailureWords.h"
#include "app/Figures.h"
#include "app/FormTexts.h"
#include "app/LogBook.h"
#include "firmware/BuildDate.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/Cp1251.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageKind.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/ReadAheadStream.h"
#include "firmware/RomReader.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "platform/Exceptions.h"
#include "platform/Sha256.h"
#include "platform/Stream.h"
#include "tftp/Errors.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

std::unique_ptr<TFileStream> OpenFirmwareFile(const std::string& utf8Path)
{
    // Shared with readers only: a player asking again, or a second player, is served while
    // a transfer still holds the file, and nothing can change it under a running transfer.
    return std::make_unique<TFileStream>(Utf8ToPath(utf8Path), fmOpenRead | fmShareDenyWrite);
}

bool IsThere(const std::string& utf8Path)
{
    std::error_code ignored;
    return std::filesystem::exists(Utf8ToPath(utf8Path), ignored);
}

TImageAnswer Grant(std::unique_ptr<TStream> stream, std::optional<int64_t> size)
{
    TImageAnswer answer;
    answer.Answer = TReadGrant{std::move(stream), size};
    return answer;
}

TImageAnswer Refusal(TRefusalReason why, std::string words, std::exception_ptr reason = nullptr)
{
    TImageAnswer answer;
    answer.Answer = TRequestRefusal{std::move(reason)};
    answer.Why = why;
    answer.Words = std::move(words);
    return answer;
}

} // namespace

TFirmwareImage::TFirmwareImage(TLogBook& log, TImageSurroundings surroundings)
    : log_(log)
    , around_(std::move(surroundings))
{
}

TFirmwareImage::~TFirmwareImage()
{
    StopChecks();
}

void TFirmwareImage::StopChecks()
{
    StopCheck();
    for (auto& check : stoppedChecks_)
        check->Terminate();
}

// ---------------------------------------------------------------------------------------
// The choice

void TFirmwareImage::Show(const std::string& selection)
{
    // A newer choice makes the older check's outcome meaningless, whatever it finds.
    ++choiceRound_;
    StopCheck();
    checked_.reset();
    log_.Append(T::FirmwareChosen + selection);
    if (ImageKindOf(selection) == TImageKind::Raw) {
        log_.Append(T::RawHasNoHeader);
        log_.Append(T::ReadyToLoad);
        if (const auto identity = IdentityOf(selection))
            log_.Append(T::RawImageLabel + GroupedCount(identity->Size) + T::BytesUnit);
        return;
    }
    {
        TOwningDecompressionStream image(OpenFirmwareFile(selection));
        const int32_t delivered = ReadRomHeaderOfImage(image, header_);
        if (JudgeRomHeader(delivered, header_) != TRomHeaderVerdict::Valid) {
            log_.Append(T::WrongRomHeader);
            around_.SetPanels(T::NotReady, T::FirmwareNotLoaded);
            around_.StopServing();
            return;
        }
        LogHeader();
    }
    log_.Append(T::ReadyToLoad);
    StartCheck(selection);
}

void TFirmwareImage::LogHeader()
{
    log_.Append(T::PlayerLabel + Cp1251ToUtf8(header_.PlayerModel) + T::FirmwareVersionLabel
        + Cp1251ToUtf8(header_.FirmwareVersion));
    log_.Append(T::BuildDateLabel + BuildDateText() + T::PackerVersionLabel + Cp1251ToUtf8(header_.PackerVersion));
    log_.Append(T::DescriptionHeading);
    log_.Append(Cp1251ToUtf8(header_.Description));
}

std::string TFirmwareImage::BuildDateText() const
{
    const auto date = BuildDateToCalendar(header_.BuildDate);
    if (!date)
        return T::UnknownDate;
    const std::string text = around_.ShortDateText(date->Year, date->Month, date->Day);
    return text.empty() ? std::string(T::UnknownDate) : text;
}

// ---------------------------------------------------------------------------------------
// The whole-image check

void TFirmwareImage::StartCheck(const std::string& path)
{
    StopCheck();
    checked_.reset();
    // Without a thread the image is never vouched for, so each transfer checks it itself;
    // the failure's text reaches the operator through the guard.
    check_ = std::make_unique<TImageCheckThread>(path, around_.OpenImageToCheck,
        [this](const TImageCheckReport& report) { around_.Guarded([&] { Checked(report); }); });
    checkPending_ = true;
}

void TFirmwareImage::StopCheck()
{
    checkPending_ = false;
    if (!check_)
        return;
    // Not waited for here: waiting serves the hand-over, which could run a request's
    // handling in the middle of a choice.
    check_->Terminate();
    stoppedChecks_.push_back(std::move(check_));
}

void TFirmwareImage::Checked(const TImageCheckReport& report)
{
    checkPending_ = false;
    const TImageCheckOutcome& outcome = report.Outcome;
    const int64_t payload = std::max<int64_t>(0, outcome.InflatedBytes - RomHeaderSize);
    if (outcome.Verdict == TImageCheckVerdict::Whole && outcome.InflatedBytes >= RomHeaderSize) {
        if (report.Identity)
            checked_ = TCheckedImage{report.Path, *report.Identity, payload, report.InflatedPayload,
                outcome.ServedSha256 ? HexOf(*outcome.ServedSha256) : std::string()};
        log_.Append(T::ImageWholeLabel + GroupedCount(payload) + T::BytesUnit);
        // The port's failure was logged before the check ended: its promise must not
        // be the last word while nothing is served.
        if (!around_.Serving()) {
            const std::string port = std::to_string(around_.ServerPort);
            log_.Append(T::NotServingHead + port + T::NotServingMiddle + port + T::NotServingTail);
        }
        return;
    }
    if (!report.Identity)
        log_.Append(T::ImageNotChecked);
    else if (outcome.Verdict == TImageCheckVerdict::CutShort)
        log_.Append(std::string(T::ImageDamagedLabel) + T::ImageCutShort + GroupedCount(payload) + T::FirmwareBytesTail
            + T::ChooseAnotherFile);
    else
        log_.Append(std::string(T::ImageDamagedLabel) + T::ImageDataSpoilt + GroupedCount(payload) + T::FirmwareBytesTail
            + T::ChooseAnotherFile);
    around_.SetPanels(T::NotReady, T::FirmwareNotLoaded);
    around_.StopServing();
}

// The payload size of the image at path when its check found it whole and the file is
// still the one checked; empty otherwise.
std::optional<int64_t> TFirmwareImage::VouchedPayloadBytes(const std::string& path) const
{
    if (!checked_ || checked_->Path != path)
        return std::nullopt;
    const auto identity = IdentityOf(path);
    if (!identity || !(*identity == checked_->Identity))
        return std::nullopt;
    return checked_->PayloadBytes;
}

std::string TFirmwareImage::ServedSha256(const std::string& path) const
{
    return VouchedPayloadBytes(path) ? checked_->Sha256 : std::string();
}

// ---------------------------------------------------------------------------------------
// A player's request

TImageAnswer TFirmwareImage::Answer(const std::string& selection)
{
    try {
        return ImageKindOf(selection) == TImageKind::Raw ? AnswerRaw(selection) : AnswerRom(selection);
    } catch (...) {
        return Failed(selection, std::current_exception());
    }
}

TImageAnswer TFirmwareImage::AnswerRaw(const std::string& selection)
{
    auto file = OpenFirmwareFile(selection);
    const int64_t size = file->Size();
    log_.Request(T::LoadStarted + ExtractFileName(selection) + T::LoadStartedTail);
    return Grant(std::move(file), size);
}

TImageAnswer TFirmwareImage::AnswerRom(const std::string& selection)
{
    // The stream owns the image's file: the transfer that reads it releases both, and no
    // other transfer's end can close it.
    auto file = OpenFirmwareFile(selection);
    // Looked at while the file is held, so it cannot change between this look and the send.
    const auto vouched = VouchedPayloadBytes(selection);
    if (vouched && checked_->Payload) {
        auto image = std::make_unique<TOwningDecompressionStream>(std::move(file));
        if (auto refused = RefusedHeader(*image))
            return std::move(*refused);
        image->SetKnownRemainingSize(*vouched);
        return Grant(CopiedPayload(std::move(image)), vouched);
    }
    // Not checked yet, changed since, or checked with no room on disk for its copy: the
    // stream checks the whole image itself before its first byte goes out.
    {
        TDecompressionStream header(*file);
        if (auto refused = RefusedHeader(header))
            return std::move(*refused);
    }
    return Grant(std::make_unique<TReadAheadStream>(std::make_unique<TSelfCheckingPayloadStream>(std::move(file), vouched)),
        vouched);
}

// The payload of the checked image, from the copy its check kept.
std::unique_ptr<TStream> TFirmwareImage::CopiedPayload(std::unique_ptr<TOwningDecompressionStream> image)
{
    auto stillTheChecked = [path = checked_->Path, identity = checked_->Identity] {
        const auto now = IdentityOf(path);
        return now && *now == identity;
    };
    return std::make_unique<TCopiedPayloadStream>(checked_->Payload, std::move(image), std::move(stillTheChecked));
}

// The header as the request reads it again: refused, with its line said before any of
// the request's own, or accepted with the start line.
std::optional<TImageAnswer> TFirmwareImage::RefusedHeader(TStream& inflating)
{
    const int32_t delivered = ReadRomHeaderOfImage(inflating, header_);
    switch (JudgeRomHeader(delivered, header_)) {
    case TRomHeaderVerdict::Incomplete: {
        log_.Append(T::ShortRomHeader);
        TImageAnswer refused = Refusal(TRefusalReason::HeaderIncomplete, {});
        refused.RequestLinesFollow = false;
        return refused;
    }
    case TRomHeaderVerdict::WrongPacker: {
        log_.Append(T::WrongRomHeader);
        around_.SetPanels(T::NotReady, T::FirmwareNotLoaded);
        TImageAnswer refused = Refusal(TRefusalReason::HeaderRefused, {});
        refused.RequestLinesFollow = false;
        return refused;
    }
    case TRomHeaderVerdict::Valid:
        break;
    }
    log_.Request(T::LoadStarted + Cp1251ToUtf8(header_.FirmwareVersion) + T::LoadStartedTail);
    return std::nullopt;
}

// A failure while the answer was prepared, told as the refusal's reason. A file that
// has gone is "File not found" to the player; one that would not open, access denied.
TImageAnswer TFirmwareImage::Failed(const std::string& selection, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EFOpenError&) {
        const bool there = IsThere(selection);
        TImageAnswer refused = there
            ? Refusal(TRefusalReason::ImageUnreadable, T::RefusedFileHead + selection + T::ImageUnreadableTail)
            : Refusal(TRefusalReason::ImageGone, T::RefusedFileHead + selection + T::ImageGoneTail,
                std::make_exception_ptr(ETFTPFileNotFound("File not found")));
        refused.VoidsChoice = true;
        return refused;
    } catch (...) {
    }
    // An image whose header failed at its choice already had its word then.
    const bool vouchedOrBeingChecked = checkPending_ || (checked_ && checked_->Path == selection);
    if (const auto trouble = ServedImageTrouble(failure); trouble && vouchedOrBeingChecked) {
        TImageAnswer refused = Refusal(TRefusalReason::ImageSpoilt, *trouble + T::ChooseFileAgain);
        refused.VoidsChoice = true;
        return refused;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const EZlibError&) {
        return Refusal(TRefusalReason::NotAnImage, T::NotAnImageRefused);
    } catch (const std::exception& other) {
        return Refusal(
            TRefusalReason::PreparationFailed, T::PreparationFailedHead + std::string(other.what()) + T::PreparationFailedTail);
    } catch (...) {
    }
    return Refusal(TRefusalReason::PreparationFailed, T::PreparationFailedHead + std::string("?") + T::PreparationFailedTail);
}

// As the check at choice does for a damaged image: "OFF", the server off, and the
// technician told to choose the file again.
void TFirmwareImage::VoidChoice(const std::string& line)
{
    log_.Append(line);
    StopCheck();
    checked_.reset();
    around_.SetPanels(T::NotReady, T::FirmwareNotLoaded);
    // Switched off once the request at hand has had its answer, which goes out through
    // the server's own socket; a choice made meanwhile has the last word.
    around_.Afterwards([this, round = choiceRound_] {
        if (round == choiceRound_)
            around_.StopServing();
    });
}

} // namespace quarnel
