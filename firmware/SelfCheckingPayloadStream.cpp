/*
 * Puts off all work until the first Read, Write or Seek that needs the inflated data.
 * CheckThenStandAtPayload then goes over the same file twice: once to its end for the verdict,
 * once more to deliver. A null inflating_ marks the stream as not yet checked; once it is set,
 * calls go straight to it.
 */
#include "firmware/SelfCheckingPayloadStream.h"

#include "firmware/ImageCheck.h"
#include "firmware/RomHeader.h"

namespace quarnel {

TSelfCheckingPayloadStream::TSelfCheckingPayloadStream(
    std::unique_ptr<TFileStream> file, std::optional<int64_t> vouchedPayloadBytes)
    : file_(std::move(file))
    , vouchedPayloadBytes_(vouchedPayloadBytes)
{
}

TSelfCheckingPayloadStream::~TSelfCheckingPayloadStream()
{
    inflating_.reset();
}

void TSelfCheckingPayloadStream::CheckThenStandAtPayload()
{
    file_->SetPosition(0);
    const auto stop = [this] { return stopRequested_ && stopRequested_->load(); };
    const TImageCheckOutcome outcome = InflateToEnd(*file_, stopRequested_ ? std::function<bool()>(stop) : nullptr);
    if (outcome.Verdict == TImageCheckVerdict::Stopped)
        throw EAbort();
    // An image can inflate without error and still be too short: 5143 bytes do not fill the
    // header.
    if (outcome.Verdict != TImageCheckVerdict::Whole || outcome.InflatedBytes < RomHeaderSize)
        throw EImageDamaged();
    // The check has moved the file, so the second inflation must start from the front again.
    file_->SetPosition(0);
    inflating_ = std::make_unique<TDecompressionStream>(*file_);
    inflating_->Seek(RomHeaderSize, TSeekOrigin::soBeginning);
}

int32_t TSelfCheckingPayloadStream::Read(void* buffer, int32_t count)
{
    // A failed check leaves inflating_ null, so the next read checks again and delivers nothing
    // unchecked.
    if (!inflating_)
        CheckThenStandAtPayload();
    return inflating_->Read(buffer, count);
}

int32_t TSelfCheckingPayloadStream::Write(const void* buffer, int32_t count)
{
    if (!inflating_)
        CheckThenStandAtPayload();
    return inflating_->Write(buffer, count);
}

int64_t TSelfCheckingPayloadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Asking where it stands is no reason to inflate a whole image, possibly on the
    // window's thread.
    if (!inflating_ && origin == TSeekOrigin::soCurrent && offset == 0)
        return RomHeaderSize;
    if (!inflating_)
        CheckThenStandAtPayload();
    return inflating_->Seek(offset, origin);
}

std::optional<int64_t> TSelfCheckingPayloadStream::KnownRemainingSize()
{
    // The vouched size counts the whole payload, which is what remains only before reading starts.
    if (inflating_)
        return std::nullopt;
    return vouchedPayloadBytes_;
}

} // namespace quarnel
