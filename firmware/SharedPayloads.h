// The payloads of checked images as their transfers read them: each transfer of an image
// that another transfer is already reading joins that one's inflation, as long as the
// payload's beginning is still at hand (see SharedInflation.h), and otherwise starts one
// that later transfers may join. Each transfer keeps its own opening of the image, held
// from its request on: a transfer that is let go of, or that cannot share, goes on alone
// from it, so it never reads another file than the one it was granted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "firmware/ForwardOnlyStream.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/SharedInflation.h"
#include "platform/Stream.h"

namespace quarnel {

// One transfer's payload, read from a shared inflation until that lets it go, then from
// its own opening of the image, read ahead as TReadAheadStream reads.
class TSharedPayloadStream : public TForwardOnlyStream {
public:
    // own stands where the reader joins the shared payload: at the payload's first byte.
    TSharedPayloadStream(
        std::shared_ptr<TSharedInflation> shared, TSharedInflation::TReader* reader, std::unique_ptr<TStream> own);
    ~TSharedPayloadStream() override;

    // Whether it still reads the shared inflation, and whether another reads the same one.
    bool Shares() const { return shared_ != nullptr; }
    bool SameInflationAs(const TSharedPayloadStream& other) const { return shared_ && shared_ == other.shared_; }

protected:
    int32_t ReadOnward(void* buffer, int32_t count) override;

private:
    void GoOnAlone();

    std::shared_ptr<TSharedInflation> shared_;
    TSharedInflation::TReader* reader_;
    std::unique_ptr<TStream> own_;
    std::unique_ptr<TStream> alone_;
};

class TSharedPayloads {
public:
    explicit TSharedPayloads(TSharedInflation::TSettings settings = {});

    // The stream a transfer reads, given the transfer's own inflating stream of a checked
    // image, standing at the payload's first byte with the image's file held. Joins the
    // inflation running for that same file (the same file, not merely the same name) when
    // it can; else starts one from another opening of the file, which must turn out to be
    // that same file; else reads own ahead alone.
    std::unique_ptr<TStream> Open(std::unique_ptr<TOwningDecompressionStream> own);

private:
    struct TRunning {
        std::weak_ptr<TSharedInflation> Inflation;
        // The inflation's own file: there as long as the inflation is.
        const TFileStream* File = nullptr;
    };
    std::shared_ptr<TSharedInflation> StartInflation(TOwningDecompressionStream& own, const TFileStream*& file);

    TSharedInflation::TSettings settings_;
    std::mutex mutex_;
    std::vector<TRunning> running_;
};

} // namespace quarnel
