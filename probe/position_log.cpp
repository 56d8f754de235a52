/*
 * Implements PositionLog's queue over a LogFile. Append and Retry first check the file's place,
 * then WriteWaiting drains the deque front to back and Settle copies its size into state_. length_
 * and cutHead_ count the bytes the OS took, so Close can cut a partly written record off the end.
 * Cause and the notices turn the state into French status text.
 */
#include "probe/position_log.h"

#include <algorithm>
#include <utility>

namespace retrosig {
namespace {

// Each record ends in CR LF on every platform, e.g. Record(12, -3) gives "12,-3\r\n".
std::string Record(long x, long y) { return std::to_string(x) + "," + std::to_string(y) + "\r\n"; }

// Known faults get fixed words; None and Other fall back to the OS's own text in detail.
std::string Cause(LogFileError fault, const std::string& detail) {
    switch (fault) {
        case LogFileError::DiskFull:
            return "disque plein";
        case LogFileError::QuotaExceeded:
            return "quota disque dépassé";
        case LogFileError::FileTooLarge:
            return "taille maximale de fichier atteinte";
        case LogFileError::InputOutput:
            return "erreur d'entrée-sortie du disque";
        case LogFileError::ReadOnly:
            return "disque en lecture seule";
        case LogFileError::None:
        case LogFileError::Other:
            break;
    }
    return detail;
}

}  // namespace

// Closes first, so a log already open is drained and trimmed before another file replaces it; on
// failure error_ holds OpenLogFile's detail.
bool PositionLog::Open(const std::string& path) {
    Close();
    std::unique_ptr<LogFile> file = OpenLogFile(path, error_);
    if (!file) return false;
    Open(std::move(file), path);
    return true;
}

// Every counter is reset, because length_ and cutHead_ describe offsets in this file; passing
// false means an Open never reports caughtUp.
void PositionLog::Open(std::unique_ptr<LogFile> file, std::string name) {
    Close();
    file_ = std::move(file);
    name_ = std::move(name);
    error_.clear();
    waiting_.clear();
    length_ = 0;
    cutHead_ = 0;
    cutLeft_.clear();
    refusing_ = false;
    state_ = {};
    waiting_.push_back(Record(0, 0));
    WriteWaiting();
    Settle(false);
}

const LogState& PositionLog::Append(long x, long y) {
    BeginCall();
    // Once the place is not Named, nothing more is written or kept, though state_ still records
    // the new place and placeChanged.
    if (!file_ || !PlaceStillNamed()) return state_;
    const bool hadWaiting = !waiting_.empty();
    WriteWaiting();  // first: what waits belongs before this record
    // Capacity is checked after the drain, so a record is refused only while the backlog is still
    // full; with capacity 2 and 2 waiting, the first refused record sets shortageBegan and the
    // next refused one does not.
    if (waiting_.size() >= capacity_) {
        state_.shortageBegan = !refusing_;
        refusing_ = true;
    } else {
        refusing_ = false;
        waiting_.push_back(Record(x, y));
        // If others still wait, the drain just stopped on a refusal, so this record stays behind
        // them.
        if (waiting_.size() == 1) WriteWaiting();
    }
    Settle(hadWaiting);
    return state_;
}

const LogState& PositionLog::Retry() {
    BeginCall();
    if (!file_ || !PlaceStillNamed()) return state_;
    const bool hadWaiting = !waiting_.empty();
    WriteWaiting();
    Settle(hadWaiting);
    return state_;
}

std::size_t PositionLog::Close() {
    if (!file_) return 0;
    // One last drain: cutHead_ stays above zero only if the front record is still cut.
    Retry();
    if (cutHead_ > 0) {
        // The disk still refuses the tail: the file ends on the last whole record instead.
        const LogWrite cut = file_->TruncateTo(length_ - cutHead_);
        // Only a failed cut is remembered, for ClosingNotice; the partial record then stays in the
        // file.
        if (cut.error != LogFileError::None) cutLeft_ = Cause(cut.error, cut.detail);
    }
    // A cut record counts as unwritten, since its tail is still in the deque.
    const std::size_t unwritten = waiting_.size();
    file_.reset();
    waiting_.clear();
    return unwritten;
}

void PositionLog::BeginCall() {
    state_.caughtUp = false;
    state_.shortageBegan = false;
    state_.placeChanged = false;
}

bool PositionLog::PlaceStillNamed() {
    const LogPlace place = file_->Place();
    // Compared with the place seen at the previous call, so a removal is flagged only on the call
    // that first sees it.
    state_.placeChanged = place != state_.place;
    state_.place = place;
    return place == LogPlace::Named;
}

void PositionLog::WriteWaiting() {
    while (!waiting_.empty()) {
        std::string& next = waiting_.front();
        const LogWrite written = file_->Write(next);
        // The min keeps length_ from counting more than this record's bytes.
        length_ += std::min<std::uint64_t>(written.taken, next.size());
        if (written.taken >= next.size()) {
            waiting_.pop_front();
            // A record written whole ends any cut, so the cut point starts fresh for the next one.
            cutHead_ = 0;
            continue;
        }
        // Only what the OS did not take stays, so the file goes on exactly where it stopped.
        next.erase(0, written.taken);
        // Several partial writes of the same record add up: 3 bytes, then 2, of an 8-byte record
        // gives 5.
        cutHead_ += written.taken;
        // A short write with no error still sets a fault, so fault is never None while records
        // wait.
        state_.fault =
            written.error == LogFileError::None ? LogFileError::InputOutput : written.error;
        state_.faultDetail = written.detail;
        return;
    }
}

// fault keeps the last failure while records wait and is cleared only once the queue is empty;
// caughtUp is set only if something had waited.
void PositionLog::Settle(bool hadWaiting) {
    state_.waiting = waiting_.size();
    if (waiting_.empty()) {
        state_.fault = LogFileError::None;
        state_.faultDetail.clear();
        state_.caughtUp = hadWaiting;
    }
}

// The place comes before any backlog: once the file or folder is gone, only that is said.
std::string PositionLog::Notice() const {
    const std::string file = "\"" + name_ + "\"";
    const char* const notKept = " supprimé : les positions ne sont plus enregistrées";
    switch (state_.place) {
        case LogPlace::FolderDeleted:
            return "Dossier de " + file + notKept;
        case LogPlace::FileRemoved:
            return "Fichier " + file + notKept;
        case LogPlace::Named:
            break;
    }
    if (state_.waiting > 0) {
        const bool one = state_.waiting == 1;
        std::string text =
            "Fichier " + file + " : écriture impossible (" +
            Cause(state_.fault, state_.faultDetail) + ") ; " + std::to_string(state_.waiting) +
            (one ? " position en attente, écrite" : " positions en attente, écrites") +
            " dès que possible";
        if (state_.shortageBegan) {
            text += " ; au-delà de " + std::to_string(capacity_) +
                    " en attente, les positions suivantes ne sont pas enregistrées";
        }
        return text;
    }
    if (state_.caughtUp)
        return "Fichier " + file + " : écriture rétablie, les positions en attente sont écrites";
    return {};
}

std::string PositionLog::ClosingNotice(std::size_t unwritten) const {
    std::string text = "Fichier \"" + name_ + "\" : " + std::to_string(unwritten) +
                       (unwritten == 1 ? " position n'a pas pu être écrite"
                                       : " positions n'ont pas pu être écrites") +
                       " avant la fermeture";
    if (!cutLeft_.empty())
        text += " ; la dernière ligne du fichier reste coupée (" + cutLeft_ + ")";
    return text;
}

}  // namespace retrosig
