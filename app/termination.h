#pragma once

// The end of the program asked for from outside (the session ending, the terminal closed,
// Ctrl+C: TerminationSignals::Requested). Errors go to standard error from then on, since a
// box would wait for someone who may not be there; every window closes as its close box
// closes it (an open dialog is cancelled, so that a recording about to start does not, and a
// running recording is finished, its window closing once the output is); the event loop
// ends with the last window closed.
void EndOnTermination();
