# The table formats: unit tests and the parser fuzz target.
