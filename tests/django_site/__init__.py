"""A minimal Django site for the tests: two views and their URLs."""
