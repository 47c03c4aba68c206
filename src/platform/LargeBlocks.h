#pragma once

// Makes every heap block of 4 MiB or more a mapping of its own, given back to
// the system when it is freed.
//
// A report of a year holds a few arrays of several megabytes that grow one
// reading at a time on the report thread and are freed when the next report
// replaces them. glibc raises its mapping threshold after the first such
// array is freed, so the next ones come from the thread's heap instead: each
// growth step then copies the array and leaves the old copy resident, and a
// chart of a year kept about 70 MiB more than its points need. With a fixed
// threshold, growth moves the mapping (no copy, no second copy resident) and
// freeing it returns the memory at once. Smaller blocks (the database's sort
// buffers, the chart's pixmaps) stay on the heap, where their pages are used
// again without the system clearing them anew. Does nothing outside glibc.
//
// Call once at the start of the program, before any thread is started.
void ReturnLargeBlocksToSystem();
