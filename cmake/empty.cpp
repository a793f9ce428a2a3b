// Keeps a library valid while its area has no sources of its own yet.
