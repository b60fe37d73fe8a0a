#pragma once

namespace Corvale {

class CaptureController;
class LocalDataCleanup;
class PracticeSpeechController;
class ReviewLibrary;
class ReviewOutcomes;
class ReviewRun;
class ReviewSettings;
class WorkdaySession;

// The objects that hold the workday, as the coordinator built and wired
// them, for whoever routes between the pages that show them. Naming only
// the classes keeps the coordinator's services out of every header that
// passes the objects on; a user includes the headers of the objects it
// calls. The objects outlive every holder of these references.
struct WorkdayObjects {
    WorkdaySession& session;
    CaptureController& capture;
    ReviewSettings& reviewSettings;
    ReviewRun& reviewRun;
    ReviewOutcomes& reviewOutcomes;
    ReviewLibrary& reviewLibrary;
    PracticeSpeechController& practiceSpeech;
    LocalDataCleanup& localDataCleanup;
};

} // namespace Corvale
