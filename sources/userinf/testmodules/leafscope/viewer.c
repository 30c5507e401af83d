/* A viewer stand-in: its version resource is all there is. */
