// Built by the suite twice: with the store's library it compiles; with only the rules', a
// rules file that reaches for the store's header must not.
#include "store/invoice_repository.h"

int rulesReachingStore()
{
    return sizeof(InvoiceDraft) > 0;
}
