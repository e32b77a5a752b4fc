#pragma once

// A call handed from one thread to another through Qt's event queue is
// ordered by the queue's lock, but Qt's mutexes wait on futexes the thread
// sanitizer cannot see, so a sanitized build reports every such hand-over as a
// race. The sender marks the hand-over on a channel before posting and the
// receiver marks it taken before it reads what was handed over; this tells
// the sanitizer the order the queue already gives and does nothing in other
// builds. A channel is any address both sides agree on (the receiving
// object, for instance).

void HandOverSent(const void* channel);
void HandOverTaken(const void* channel);
