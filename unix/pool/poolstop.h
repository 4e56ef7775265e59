// The end of the pool at a stop or a reload: every child is asked to end after its current command,
// and one that has not ended within the stop bound is killed, so that a stop or reload always ends.
#pragma once

#include <cstdint>

// Notes what one command of a child may take (SocketTimeout + FileTimeout) under the settings the
// children are started with: the stop handler shortens the master's own to a second.
void NoteChildCommandTime();
// Seconds the children get to end after a stop: twice the longest a command may take, and at least
// twice the pool's stop time-out.
int64_t StopBoundSeconds();
// The signal to every child, then the wait until none is alive; those still alive after the stop
// bound are killed, each with a line in the log naming what they were ended for ("stop", "reload").
void EndAllChildren(int signal, const char* what);
// The same with SIGUSR1, at a stop.
void StopAllChildren();
