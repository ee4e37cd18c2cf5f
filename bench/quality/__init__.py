"""Quality measurement of scrivane's output: a scored corpus and real papers (`make quality`)."""
