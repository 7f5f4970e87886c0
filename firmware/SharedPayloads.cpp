/*
 * Lets transfers of the same image share one inflation, and moves a transfer to its own opening
 * when sharing ends. Open looks for a running inflation of the same file, starts one if none takes
 * the reader, and otherwise falls back to reading ahead alone. Each shared stream reads through
 * ReadOnward, which switches for good once the inflation lets its reader go. The list holds
 * inflations weakly, so an entry never keeps one alive.
 */
#include "firmware/SharedPayloads.h"

#include <algorithm>
#include <utility>

#include "firmware/DecompressionStream.h"
#include "firmware/ReadAheadStream.h"
#include "platform/Exceptions.h"

namespace quarnel {

TSharedPayloadStream::TSharedPayloadStream(
    std::shared_ptr<TSharedInflation> shared, TSharedInflation::TReader* reader, std::unique_ptr<TStream> own)
    : shared_(std::move(shared))
    , reader_(reader)
    , own_(std::move(own))
{
    StartFrom(*own_);
}

TSharedPayloadStream::~TSharedPayloadStream()
{
    if (shared_)
        shared_->Detach(reader_);
}

int32_t TSharedPayloadStream::ReadOnward(void* buffer, int32_t count)
{
    int32_t got = TSharedInflation::LetGo;
    if (shared_)
        got = shared_->Read(reader_, static_cast<uint8_t*>(buffer), count);
    // Also taken on each read after the switch: shared_ is null by then, so got keeps its initial
    // value and alone_ serves the read.
    if (got == TSharedInflation::LetGo) {
        if (!alone_)
            GoOnAlone();
        got = alone_->Read(buffer, count);
    }
    return got;
}

void TSharedPayloadStream::GoOnAlone()
{
    // Detach comes before the reset, which may destroy the inflation; with shared_ null, the
    // destructor won't detach the reader again.
    shared_->Detach(reader_);
    shared_.reset();
    reader_ = nullptr;
    // From the transfer's own opening, to where the shared inflation left it.
    alone_ = std::make_unique<TReadAheadStream>(std::move(own_));
    alone_->Seek(Delivered(), TSeekOrigin::soCurrent);
}

TSharedPayloads::TSharedPayloads(TSharedInflation::TSettings settings)
    : settings_(settings)
{
}

std::unique_ptr<TStream> TSharedPayloads::Open(std::unique_ptr<TOwningDecompressionStream> own)
{
    // Held while an inflation is started too, so a transfer asking meanwhile finds that one in the
    // list.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(running_, [](const TRunning& running) { return running.Inflation.expired(); });
    for (const TRunning& running : running_) {
        // Holding the inflation keeps the file behind running.File in place during the comparison.
        auto inflation = running.Inflation.lock();
        if (!inflation || !own->File().IsSameFileAs(*running.File))
            continue;
        if (auto* reader = inflation->Attach())
            return std::make_unique<TSharedPayloadStream>(std::move(inflation), reader, std::move(own));
    }
    const TFileStream* file = nullptr;
    auto inflation = StartInflation(*own, file);
    if (!inflation)
        return std::make_unique<TReadAheadStream>(std::move(own));
    auto* reader = inflation->Attach();
    running_.push_back({inflation, file});
    return std::make_unique<TSharedPayloadStream>(std::move(inflation), reader, std::move(own));
}

std::shared_ptr<TSharedInflation> TSharedPayloads::StartInflation(TOwningDecompressionStream& own, const TFileStream*& file)
{
    try {
        auto again = std::make_unique<TFileStream>(own.File().FileName(), fmOpenRead | fmShareDenyWrite);
        // Replaced since the transfer's own opening: this is not the image it was granted.
        if (!again->IsSameFileAs(own.File()))
            return nullptr;
        file = again.get();
        // The header is skipped by the inflation itself, off the thread that asks.
        auto source = std::make_unique<TOwningDecompressionStream>(std::move(again));
        return std::make_shared<TSharedInflation>(std::move(source), settings_, own.Position());
    } catch (const Exception&) {
        // Not to be opened again: the transfer goes its own way, as it can.
        return nullptr;
    }
}

} // namespace quarnel
