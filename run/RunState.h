#pragma once

// The state of the submission run, shared by the run controller, the single submission and the
// window. One instance lives as long as the program.
struct TRunState {
    bool Running = false; // set by Start, cleared by Stop, tested before every submission
    int SubmitCount = 0;  // submissions begun in the current run, over all engines
    int DoneCount = 0;    // outcomes of the current engine ...
    int ErrorCount = 0;
    int TimeoutCount = 0;
    int TimerTicks = 0; // request-timer ticks in the current submission
};
