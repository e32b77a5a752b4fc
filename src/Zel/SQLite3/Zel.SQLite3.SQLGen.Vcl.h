#pragma once
// The widget side of the wait cursor: the application's override cursor,
// installed into the nesting counter at unit initialisation. Main thread.

// Shows the busy cursor over every window; nothing without an application object.
void ShowWaitCursor();
// Puts back the cursor that showed before ShowWaitCursor.
void RestoreWaitCursor();
