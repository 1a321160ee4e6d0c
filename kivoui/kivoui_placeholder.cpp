// Keeps the kit library non-empty until it has sources of its own.
