#pragma once
// A folder the check has no row for: it must say so.
