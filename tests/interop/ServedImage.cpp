/*
 * Serves one image file to TFTP clients and keeps count of what it handed out. The constructor
 * prepares the image and starts the server on a loopback port; each read request then reaches
 * ReadFile, which builds a fresh stream suited to the image kind and raises granted_, and each end
 * reaches TransferComplete, which adds a report to completed_. WaitForTransfers compares the two
 * counts while pumping the main thread's queue, so a caller has to keep pumping for requests to be
 * answered and ends to be recorded.
 */
#include "ServedImage.h"

#include "firmware/CopiedPayloadStream.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageCheck.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/PayloadCopy.h"
#include "firmware/ReadAheadStream.h"
#include "firmware/RomHeader.h"
#include "firmware/RomReader.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "hostaddr/NeighbourTable.h"
#include "platform/MainThread.h"

namespace quarnel::interop {

ImageServer::ImageServer(std::string path, ImageKind kind, std::optional<std::filesystem::path> journalFolder)
    : path_(std::move(path))
    , kind_(kind)
{
    MainThread::SetMainThread();
    if (journalFolder) {
        // Hooked up before the server goes active, so the first request already gets the lookup.
        server_.LookUpHardwareAddress = HardwareAddressOf;
        journalWriter_ = std::make_unique<TJournalWriter>(*journalFolder, nullptr);
        // The row callback uses journalWriter_, which is declared before journal_ and therefore
        // destroyed after it.
        journal_ = std::make_unique<TFlashJournal>([this](TJournalRow row) { journalWriter_->Write(std::move(row)); });
    }
    if (kind_ == ImageKind::Window) {
        TFileStream file(Utf8ToPath(path_), fmOpenRead | fmShareDenyWrite);
        TPayloadCopy copy;
        const TImageCheckOutcome outcome
            = InflateToEnd(file, nullptr, [&copy](const uint8_t* bytes, int32_t count) { copy.Take(bytes, count); });
        // An image of exactly one header passes with an empty payload. With a 5144-byte header,
        // 5444 inflated bytes leave a payload of 300.
        if (outcome.Verdict != TImageCheckVerdict::Whole || outcome.InflatedBytes < RomHeaderSize) {
            throw Exception("not a whole ROM image: " + path_);
        }
        payloadBytes_ = outcome.InflatedBytes - RomHeaderSize;
        payloadCopy_ = copy.Whole(payloadBytes_);
    }
    auto binding = std::make_unique<TSocketHandle>();
    binding->IP = "127.0.0.1";
    binding->Port = 0;
    server_.Bindings.push_back(std::move(binding));
    server_.DefaultPort = 0;
    server_.ThreadedEvent = false;
    server_.OnReadFile = [this](TTrivialFTPServer&, const std::string& FileName, const TPeerInfo& PeerInfo) {
        return ReadFile(FileName, PeerInfo);
    };
    server_.OnTransferComplete
        = [this](TTrivialFTPServer&, bool Success, const TPeerInfo& PeerInfo, bool) { TransferComplete(Success, PeerInfo); };
    server_.SetActive(true);
    // Port 0 lets the system choose, so the real number can be read only once the server is
    // active.
    port_ = server_.Bindings[0]->Port;
}

ImageServer::~ImageServer()
{
    // The server's callbacks capture this, so running transfers get up to ten seconds to report
    // while all members still exist.
    WaitForTransfers(std::chrono::seconds(10));
    server_.SetActive(false);
}

void ImageServer::Pump(int timeoutMs)
{
    MainThread::CheckSynchronize(timeoutMs);
}

bool ImageServer::WaitForTransfers(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // granted_ is read afresh on each round, because pumping may grant a repeated request. With
    // two granted and one ended it goes on in 20 ms slices; with none granted it returns true at
    // once, without pumping.
    while (static_cast<int>(completed_.size()) < granted_ && std::chrono::steady_clock::now() < deadline) {
        Pump(20);
    }
    return static_cast<int>(completed_.size()) >= granted_;
}

TRequestAnswer ImageServer::ReadFile(const std::string& FileName, const TPeerInfo& PeerInfo)
{
    std::unique_ptr<TStream> AStream;
    // Others may read the image meanwhile: a repeated request starts a second transfer.
    constexpr uint16_t mode = fmOpenRead | fmShareDenyWrite;
    try {
        if (kind_ == ImageKind::Plain) {
            AStream = std::make_unique<TFileStream>(Utf8ToPath(path_), mode);
        } else if (kind_ == ImageKind::Unchecked || (kind_ == ImageKind::Window && !payloadCopy_)) {
            std::optional<int64_t> vouched;
            if (kind_ == ImageKind::Window)
                vouched = payloadBytes_;
            AStream = std::make_unique<TReadAheadStream>(
                std::make_unique<TSelfCheckingPayloadStream>(std::make_unique<TFileStream>(Utf8ToPath(path_), mode), vouched));
        } else if (kind_ == ImageKind::Window) {
            auto image = std::make_unique<TOwningDecompressionStream>(std::make_unique<TFileStream>(Utf8ToPath(path_), mode));
            RomHeader header;
            // Reading the header also moves the stream on to the first payload byte, so the size
            // set next counts the payload alone.
            if (!IsValidRomHeader(ReadRomHeader(*image, header), header)) {
                throw Exception("not a valid ROM image: " + path_);
            }
            image->SetKnownRemainingSize(payloadBytes_);
            // The image does not change under the benchmark: nothing to look at at the end.
            AStream = std::make_unique<TCopiedPayloadStream>(payloadCopy_, std::move(image), [] { return true; });
        } else {
            auto source = std::make_unique<TFileStream>(Utf8ToPath(path_), mode);
            // Holds a reference to the file stream. Being declared after source, it is destroyed
            // first if the header check throws.
            auto inflating = std::make_unique<TDecompressionStream>(*source);
            RomHeader header;
            if (!IsValidRomHeader(ReadRomHeader(*inflating, header), header)) {
                throw Exception("not a valid ROM image: " + path_);
            }
            // Moving the pointer leaves the file stream itself in place, so the inflater's
            // reference stays valid.
            sources_.emplace(PeerInfo.PeerPortNumber, std::move(source));
            if (kind_ == ImageKind::Inline) {
                AStream = std::move(inflating);
            } else {
                AStream = std::make_unique<TReadAheadStream>(std::move(inflating));
            }
        }
        // Counted only once the stream is built, so an image that fails to open leaves
        // WaitForTransfers nothing to wait for.
        ++granted_;
        if (journal_) {
            TJournalRequest request;
            request.PlayerAddress = PeerInfo.PeerAddress;
            request.PlayerPort = PeerInfo.PeerPortNumber;
            request.HardwareAddress = PeerInfo.HardwareAddress;
            request.RequestedName = FileName;
            request.Image = {path_, "image", kind_ == ImageKind::Plain ? "bin" : "rom", "", "", "", ""};
            journal_->Granted(request, payloadBytes_);
        }
    } catch (const Exception& failure) {
        refusals_.push_back(FileName + ": " + failure.Message());
        return TRequestRefusal{};
    }
    return TReadGrant{std::move(AStream), std::nullopt};
}

void ImageServer::TransferComplete(bool Success, const TPeerInfo& PeerInfo)
{
    // Only Packed and Inline transfers have an entry here; the streams of the other kinds own
    // their file.
    auto source = sources_.find(PeerInfo.PeerPortNumber);
    if (source != sources_.end()) {
        sources_.erase(source);
    }
    // Failed transfers are recorded too, since WaitForTransfers counts ends, not successes.
    completed_.push_back({Success, PeerInfo.PeerAddress, PeerInfo.PeerPortNumber});
    if (journal_)
        journal_->Ended(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber, Success);
}

} // namespace quarnel::interop
