#pragma once
// Services that event handlers and long operations on the main thread share:
// handing the exception being handled to the application's exception
// handling (so the caller can report it and carry on), and pumping pending
// events so windows stay responsive during a long operation.
// The framework has no widgets: the widget side installs its own exception
// hook and its own way of bringing the application to the front; until then
// the defaults below write to stderr and do nothing.

#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QString>

#include <exception>
#include <functional>

// Gets the exception being handled and the address of the code that handed
// it over (C++ exceptions do not carry the address they were raised at).
using TApplicationExceptionHook = std::function<void(std::exception_ptr error, quintptr address)>;

// Installs the application-level exception handler; an empty hook removes it.
// Main thread, at start.
void SetApplicationExceptionHook(TApplicationExceptionHook hook);

// Call inside a catch block: passes the exception being handled to the
// installed hook, or, without one, writes it with its address to stderr and
// the log (see ApplicationExceptionText). Returns normally; outside a catch block it
// does nothing. Errors of the hook itself are swallowed.
void HandleApplicationException();

// "Exception <class> at <address as 16 hex digits>: <message>", the text the
// default handling writes.
QString ApplicationExceptionText(std::exception_ptr error, quintptr address);
// The class of an error as the code names it ("ESQLiteException").
QString ExceptionClassName(std::exception_ptr error);
// The message of an error: Exception::Message / what(); "Unknown exception"
// for anything else.
QString ExceptionMessage(std::exception_ptr error);

// Handles pending events once and tells whether anything was handled. With a
// window: dispatches the oldest message waiting for that hidden window (of
// the calling thread). Without one: one pass over the thread's pending events.
// A quit message (WM_QUIT) terminates the application instead of being dispatched.
bool ProcessMessageQueue(HWND window = 0);
// ProcessMessageQueue until nothing was pending.
void ProcessMessages(HWND window = 0);

// Asks the application to terminate: its event loop ends as soon as it runs
// (also when it has not started yet). Any thread.
void TerminateApplication();
// True once TerminateApplication was called.
bool ApplicationTerminated();

// Restores the application and brings it to the front; does nothing until
// the widget side installs a hook. Main thread.
void SetBringApplicationToFrontHook(std::function<void()> hook);
void BringApplicationToFront();
