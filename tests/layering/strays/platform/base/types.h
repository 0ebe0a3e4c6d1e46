#pragma once
// The lowest layer, so that the tree has a platform.
