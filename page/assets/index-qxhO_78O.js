// The splash page's module script. The card is plain markup and needs no code of its own to show.
export {};
