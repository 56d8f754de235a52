#!/usr/bin/perl
# Writes a program's manual page (roff) from its own --help text and a file of the sections
# the help does not hold (files, exit statuses, signals...), so that the option list is kept in
# one place only: the program.
#   man_page.pl --title RETROSIG --date 2026-12-13 --source "retrosig 0.1.0" \
#       --sections retrosig.1.sections -- [EMULATOR] PROGRAM --help > retrosig.1
# The help text is read as the programs write it: a first "Utilisation :" (or "Usage :") line
# and its indented follow-ups, plain paragraphs, optional "Titre :" lines, and lists whose
# items start two spaces in ("  -x, --long VALEUR  what it does") with deeper-indented
# continuation lines. In the sections file, the line "@AIDE@" stands for what the help gives
# (SYNOPSIS, DESCRIPTION, OPTIONS); everything else is copied as it is.
use strict;
use warnings;
use utf8;
binmode(STDERR, ':utf8');

my %arg;
while (@ARGV && $ARGV[0] ne '--') {
    my $name = shift @ARGV;
    die "man_page.pl : option inconnue $name\n" unless $name =~ /^--(title|date|source|sections)$/;
    $arg{$1} = shift @ARGV // die "man_page.pl : $name attend une valeur\n";
}
shift @ARGV;
die "man_page.pl : --title, --date, --source, --sections et la commande d'aide sont requis\n"
  unless @ARGV && !grep { !defined $arg{$_} } qw(title date source sections);

open(my $help_pipe, '-|', @ARGV) or die "man_page.pl : impossible de lancer @ARGV : $!\n";
binmode($help_pipe, ':utf8');
binmode(STDOUT, ':utf8');
my @help = <$help_pipe>;
close($help_pipe) or die "man_page.pl : « @ARGV » a échoué (code " . ($? >> 8) . ")\n";
chomp @help;
die "man_page.pl : « @ARGV » n'a rien écrit\n" unless @help;

# Plain text for roff: backslashes kept, no line taken for a request, and the dashes of
# option names made real minus signs (a hyphen inside a word stays a hyphen).
sub text {
    my ($line) = @_;
    $line =~ s/\\/\\e/g;
    $line =~ s/(?<![\w-])(--?)(?=[\w{])/'\\-' x length($1)/ge;
    $line =~ s/^([.'])/\\&$1/;
    return $line;
}

# "-h, --help" or "--ports MODELE" or "PÉRIPHÉRIQUE": options in bold, values in italics.
sub term {
    my ($term) = @_;
    my @words = split /(,? +)/, $term;
    return join '', map {
        /^,? +$/ ? $_ : /^-/ ? '\fB' . (s/-/\\-/gr) . '\fR' : '\fI' . text($_) . '\fR'
    } @words;
}

my @out;
my $usage = shift @help;
$usage =~ /^(?:Utilisation|Usage) *: *(.*)$/
  or die "man_page.pl : la première ligne de l'aide n'est pas « Utilisation : ... » : $usage\n";
my @synopsis = ($1);
push @synopsis, $1 while @help && $help[0] =~ /^ +(\S.*)$/ && shift @help;
push @out, '.SH SYNOPSIS';
push @out, '.nf', (map { text($_) } @synopsis), '.fi';

push @out, '.SH DESCRIPTION';
my ($in_list, $options_told, $paragraph_open) = (0, 0, 0);
for my $line (@help) {
    if ($line =~ /^\s*$/) {
        ($in_list, $paragraph_open) = (0, 0);
        next;
    }
    if ($line =~ /^(\S[^:]*?) +:$/) {    # "Options :"
        my $heading = uc $1;
        push @out, ".SH $heading";
        $options_told ||= $heading eq 'OPTIONS';
        ($in_list, $paragraph_open) = (0, 0);
        next;
    }
    if ($line =~ /^  (\S.*?)(?: {2,}(\S.*))?$/) {    # a new item of a list
        if (!$options_told) {
            push @out, '.SH OPTIONS';
            $options_told = 1;
        }
        push @out, '.TP', term($1);
        push @out, text($2) if defined $2;
        $in_list = 1;
        next;
    }
    if ($line =~ /^ {3,}(\S.*)$/ && $in_list) {    # an item's next line
        push @out, text($1);
        next;
    }
    push @out, '.PP' unless $paragraph_open;
    push @out, text($line =~ s/^\s+//r);
    $paragraph_open = 1;
}

open(my $sections, '<:utf8', $arg{sections}) or die "man_page.pl : $arg{sections} : $!\n";
my $program = (split m{/}, $ARGV[-2])[-1];
my $sections_name = (split m{/}, $arg{sections})[-1];
my @page = (
    q(.\" -*- coding: UTF-8 -*-),
    qq(.\\" Fait par man/man_page.pl à partir de « $program --help » et de $sections_name :),
    q(.\" ne pas modifier ici.),
    qq(.TH $arg{title} 1 "$arg{date}" "$arg{source}" "Manuel de l'utilisateur"),
    # groff would cut French words with its English patterns.
    '.nh',
);
my $help_placed = 0;
while (my $line = <$sections>) {
    chomp $line;
    if ($line eq '@AIDE@') {
        push @page, @out;
        $help_placed = 1;
    } else {
        push @page, $line;
    }
}
die "man_page.pl : $arg{sections} n'a pas de ligne \@AIDE\@\n" unless $help_placed;
print "$_\n" for @page;
