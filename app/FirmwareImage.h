// The image the loader serves: what a choice shows of it (its header), its whole check on
// a worker, and what a player's request is answered with: the payload to send, or a
// refusal with its reason, in the player's terms and in the operator's words.
// The current selection itself stays the firmware dialog's file name; each call is told it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageCheckThread.h"
#include "firmware/RomHeader.h"
#include "tftp/ReadAnswer.h"

namespace quarnel {

class TLogBook;
class TOwningDecompressionStream;

// Why a request was refused, as the serving events tell it.
enum class TRefusalReason {
    // The "Тест" box is ticked: every request is refused on purpose.
    TestMode,
    // The ROM image's header ended before its 5144 bytes.
    HeaderIncomplete,
    // The ROM image's packer version is not the one the loader takes.
    HeaderRefused,
    // The chosen file is no longer there.
    ImageGone,
    // The chosen file is there, but would not open for reading.
    ImageUnreadable,
    // The chosen image was found damaged or replaced since its check.
    ImageSpoilt,
    // The file is no ROM image at all (its data do not inflate).
    NotAnImage,
    // Anything else that failed while the answer was prepared.
    PreparationFailed,
    // Every place for a transfer is held by a transfer whose peer answers: the request
    // was refused before the loader heard it.
    TransfersFull,
};

// The image's answer to one request.
struct TImageAnswer {
    TRequestAnswer Answer;
    // Refused: why, and the operator's line that says so (empty when the image has said
    // it already, before the request's own lines).
    TRefusalReason Why = TRefusalReason::PreparationFailed;
    std::string Words;
    // The refusal makes the choice void: "OFF", and the file to be chosen again.
    bool VoidsChoice = false;
    // Whether the request's own lines (the player's address, the name it asked for)
    // follow; not after a header refused at the request, as at the choice.
    bool RequestLinesFollow = true;

    bool Granted() const { return std::holds_alternative<TReadGrant>(Answer); }
};

// What the image needs around it.
struct TImageSurroundings {
    // Panels 1 and 2, always set together.
    std::function<void(const std::string& readiness, const std::string& selection)> SetPanels;
    // Switches the server off (a refused image serves no one), and tells whether it is on.
    std::function<void()> StopServing;
    std::function<bool()> Serving;
    // The server's port as asked for, for the line after a port that would not open.
    int ServerPort = 69;
    // A calendar date in the user's short date format; empty when it cannot be shown.
    std::function<std::string(int year, int month, int day)> ShortDateText;
    // Opens the file the whole check reads.
    TImageCheckThread::TOpener OpenImageToCheck;
    // Runs then() on the main thread once the event at hand has had its answer.
    std::function<void(std::function<void()>)> Afterwards;
    // Runs a callback of the image's own through the window's failure guard.
    std::function<void(const std::function<void()>&)> Guarded;
};

class TFirmwareImage {
public:
    TFirmwareImage(TLogBook& log, TImageSurroundings surroundings);
    ~TFirmwareImage();
    TFirmwareImage(const TFirmwareImage&) = delete;
    TFirmwareImage& operator=(const TFirmwareImage&) = delete;

    // A new selection: its lines, its header and, for a ROM image, its whole check.
    // Failures to open or inflate pass on to the caller.
    void Show(const std::string& selection);
    // Whether the whole-image check of the current selection is still to report.
    bool CheckPending() const { return checkPending_; }

    // A player's request, answered with the selection. Never throws: a failure is a refusal.
    TImageAnswer Answer(const std::string& selection);
    // The selection proved damaged, changed or gone: the line, "OFF", and the server off
    // once the request at hand has had its answer, unless another choice comes first.
    void VoidChoice(const std::string& line);
    // The window is closing: the checks stop, each within one piece of its image.
    void StopChecks();

    // The header read last, at the choice or at a request.
    const RomHeader& Header() const { return header_; }
    // The SHA-256 of what a player is sent of the image at path (lower-case hexadecimal),
    // as its whole check worked it out, while the file is still the one checked; empty
    // otherwise.
    std::string ServedSha256(const std::string& path) const;

private:
    struct TCheckedImage {
        std::string Path;
        TFileIdentity Identity;
        int64_t PayloadBytes = 0;
        // The payload as the check inflated it; empty when there was no room for it.
        std::shared_ptr<const TScratchFile> Payload;
        std::string Sha256;
    };

    void LogHeader();
    std::string BuildDateText() const;
    void StartCheck(const std::string& path);
    void StopCheck();
    void Checked(const TImageCheckReport& report);
    std::optional<int64_t> VouchedPayloadBytes(const std::string& path) const;
    TImageAnswer AnswerRaw(const std::string& selection);
    TImageAnswer AnswerRom(const std::string& selection);
    std::optional<TImageAnswer> RefusedHeader(TStream& inflating);
    std::unique_ptr<TStream> CopiedPayload(std::unique_ptr<TOwningDecompressionStream> image);
    TImageAnswer Failed(const std::string& selection, const std::exception_ptr& failure);

    TLogBook& log_;
    TImageSurroundings around_;
    RomHeader header_;
    std::unique_ptr<TImageCheckThread> check_;
    // Checks superseded by a newer choice: told to stop, waited for only at the end.
    std::vector<std::unique_ptr<TImageCheckThread>> stoppedChecks_;
    bool checkPending_ = false;
    // Counts the choices, so that a step put off can tell whether a choice came since.
    int choiceRound_ = 0;
    std::optional<TCheckedImage> checked_;
};

} // namespace quarnel
