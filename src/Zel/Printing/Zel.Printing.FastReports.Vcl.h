#pragma once
// The system's printer set-up dialog on the application-wide printer. Main thread.

// Modal, without an owner; true when confirmed. The chosen printer, paper,
// orientation, source and copies become the application's current printer,
// which the print routines read when they prepare a job.
bool ExecutePrinterSetup();
