#pragma once
// The key under HKEY_LOCAL_MACHINE where the device-server manager keeps what it remembers: its
// tuning, the address book, the window's placement and columns, and the last firmware file.

constexpr char kScoutelKey[] = "Software\\OMBREL\\Scoutel";
