# Every call of the model sequences goes through the shared runner (every allocation failing in
# turn, on copies of the records): a sequence costs tens of times what it did, so the program
# runs 500 cases of at most 12 commands; the runner's own draw draws 4 times per case (2000
# draws).
kvelo_add_property(prop_cm_bvec CASES 500)
