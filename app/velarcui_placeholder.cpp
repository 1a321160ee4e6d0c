// Keeps the UI library non-empty until it has sources of its own.
